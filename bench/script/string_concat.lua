local s = ''
while #s < 1048576 do
  s = s .. 'abcdefghij0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij0123456789'
end
print(#s)
