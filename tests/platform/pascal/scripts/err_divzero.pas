var
  a, b: Integer;
begin
  a := 10;
  WriteLn(a div 2);  // expect: 5
  WriteLn(a / b);
  // error: Line 6, column 3: Division by zero
end.
