var
  a: array of Integer;

procedure Grow(var x: Integer);
begin
  x := 1;
  SetLength(a, 1000);
  x := 2;
end;

begin
  SetLength(a, 2);
  Grow(a[1]);
  WriteLn(a[1]);
  // error: Zeile 7, Spalte 3: Das Array kann seine Länge nicht ändern, solange eines seiner Elemente ein var-Parameter ist
end.
