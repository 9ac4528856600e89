-- A string list: 3 000 name=value lines added, looked up by name, sorted and searched, the
-- same way TStringList does it (linear search ignoring case).
local lines = {}
for i = 1, 3000 do lines[#lines + 1] = "Job" .. i .. "=" .. (i * 7) end
local function value(key)
  local k = (key .. "="):lower()
  for _, l in ipairs(lines) do
    if l:sub(1, #k):lower() == k then return l:sub(#k + 1) end
  end
  return ""
end
local function indexOf(s)
  local t = s:lower()
  for k, l in ipairs(lines) do
    if l:lower() == t then return k - 1 end
  end
  return -1
end
local found = 0
for i = 1, 300 do
  if value("Job" .. (i * 10)) ~= "" then found = found + 1 end
end
table.sort(lines, function(a, b) return a:lower() < b:lower() end)
for i = 1, 3000 do
  if indexOf("Job" .. i .. "=" .. (i * 7)) >= 0 then found = found + 1 end
end
print(found .. " " .. #lines .. " " .. lines[1])
