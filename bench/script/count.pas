var i, n: Integer;
begin
  n := 0;
  for i := 1 to 10000000 do
    n := n + 1;
  WriteLn(n);
end.
