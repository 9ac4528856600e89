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
  // compile error: Zeile 13, Spalte 7: Der linken Seite kann nichts zugewiesen werden
end.
