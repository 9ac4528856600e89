-- Method calls on objects: a list of numbers filled, read and summed through its methods.
local List = {}
List.__index = List
function List.new() return setmetatable({items = {}, n = 0}, List) end
function List:add(v) self.n = self.n + 1; self.items[self.n] = v; return self.n - 1 end
function List:count() return self.n end
function List:get(i) return self.items[i + 1] end
function List:indexOf(v)
  for k = 1, self.n do if self.items[k] == v then return k - 1 end end
  return -1
end
local l = List.new()
for i = 0, 999 do l:add(i) end
local sum = 0
for _ = 1, 300 do
  for i = 0, l:count() - 1 do
    sum = sum + l:get(i) + l:indexOf(7)
  end
end
print(sum)
