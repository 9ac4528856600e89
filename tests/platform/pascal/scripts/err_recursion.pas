function Down(n: Integer): Integer;
begin
  Result := Down(n + 1);
end;
begin
  Down(0);
  // error: Line 3, column 3: Stack overflow in Down
end.
