var
  a: Integer;
begin
  a := 'text' +;
  // compile error: Line 4, column 16: Expression expected but ';' found
end.
