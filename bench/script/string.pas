var s: String;
begin
  s := '';
  while Length(s) < 1048576 do
    s := s + 'abcdefghij0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij0123456789';
  WriteLn(Length(s));
end.
