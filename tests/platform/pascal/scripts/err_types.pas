var
  a: Integer;
  v: Variant;
begin
  v := 'x';
  WriteLn(v);  // expect: x
  a := v;
  // error: Zeile 7, Spalte 3: Variante des Typs (String) konnte nicht in Typ (Integer) konvertiert werden
end.
