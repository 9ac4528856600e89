var
  a: Integer;
  v: Variant;
begin
  v := 'x';
  WriteLn(v);  // expect: x
  a := v;
  // error: Line 7, column 3: Incompatible types: String cannot be assigned to Integer
end.
