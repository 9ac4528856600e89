// A string list: 3 000 name=value lines added, looked up by name, sorted and searched.
var
  L: TStringList;
  i, found: Integer;
begin
  L := TStringList.Create;
  for i := 1 to 3000 do
    L.Add('Job' + IntToStr(i) + '=' + IntToStr(i * 7));
  found := 0;
  for i := 1 to 300 do
    if L.Values['Job' + IntToStr(i * 10)] <> '' then
      Inc(found);
  L.Sort;
  for i := 1 to 3000 do
    if L.IndexOf('Job' + IntToStr(i) + '=' + IntToStr(i * 7)) >= 0 then
      Inc(found);
  WriteLn(found, ' ', L.Count, ' ', L[0]);
end.
