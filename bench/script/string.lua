-- Lua's strings are immutable: "s = s .. piece" copies the whole string at every step, so
-- piecewise building goes through a table (string_concat.lua is the literal form).
local parts, n = {}, 0
while n < 1048576 do
  parts[#parts + 1] = 'abcdefghij0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij0123456789'
  n = n + 100
end
print(#table.concat(parts))
