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
  // error: Line 7, column 3: The array cannot change its length while one of its elements is a var parameter
end.
