type
  TPunkt = record
    x, y: Integer;
  end;
var
  a: array of TPunkt;
begin
  SetLength(a, 2);
  with a[1] do
  begin
    x := 1;
    SetLength(a, 1000);
    y := 2;
  end;
  // error: Zeile 12, Spalte 5: Das Array kann seine Länge nicht ändern, solange eines seiner Elemente ein var-Parameter ist
end.
