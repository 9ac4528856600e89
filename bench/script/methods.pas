// Method calls on library objects: a list of numbers filled, read and summed through its
// methods and properties.
var
  L: TList;
  i, k, sum: Integer;
begin
  L := TList.Create;
  for i := 0 to 999 do
    L.Add(i);
  sum := 0;
  for k := 1 to 300 do
    for i := 0 to L.Count - 1 do
      sum := sum + L.Items[i] + L.IndexOf(7);
  WriteLn(sum);
end.
