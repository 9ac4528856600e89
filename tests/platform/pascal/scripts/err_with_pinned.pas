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
  // error: Line 12, column 5: The array cannot change its length while one of its elements is a var parameter
end.
