var
  a: Integer;
begin
  a := 'text' +;
  // compile error: Zeile 4, Spalte 16: Ausdruck erwartet, aber ';' gefunden
end.
