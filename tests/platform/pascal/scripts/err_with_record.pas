type
  TPunkt = record
    x, y: Integer;
  end;

function Neu: TPunkt;
begin
  Result.x := 1;
end;

begin
  with Neu do
    x := 2;
  // compile error: Line 13, column 7: Left side cannot be assigned to
end.
