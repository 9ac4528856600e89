var
  a, b: Integer;
begin
  a := 10;
  WriteLn(a div 2);  // expect: 5
  WriteLn(a / b);
  // error: Zeile 6, Spalte 3: Division durch Null
end.
