function Down(n: Integer): Integer;
begin
  Result := Down(n + 1);
end;
begin
  Down(0);
  // error: Zeile 3, Spalte 3: Stapelüberlauf in Down
end.
