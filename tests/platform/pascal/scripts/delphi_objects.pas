// TObject, ClassName, is and as, and objects kept beside the lines of a string list.
var
  Jobs, Teil: TStringList;
  o: TObject;
  Liste: TList;
  k: Integer;
begin
  Jobs := TStringList.Create;
  for k := 1 to 3 do
  begin
    Teil := TStringList.Create;
    Teil.Add('Schritt ' + IntToStr(k));
    Teil.Add('Ende');
    Jobs.AddObject('Job' + IntToStr(k), Teil);
  end;
  for k := 0 to Jobs.Count - 1 do
    WriteLn(Jobs[k], ': ', TStringList(Jobs.Objects[k]).Count, ' ', TStringList(Jobs.Objects[k])[0]);
  // expect: Job1: 2 Schritt 1
  // expect: Job2: 2 Schritt 2
  // expect: Job3: 2 Schritt 3
  o := Jobs.Objects[1];
  WriteLn(o.ClassName, ' ', o is TStringList, ' ', o is TStrings, ' ', o is TObject, ' ', o is TList); // expect: TStringList True True True False
  WriteLn((o as TStringList).Strings[1]); // expect: Ende
  o := TObject.Create;
  WriteLn(o.ClassName, ' ', o is TObject, ' ', o is TStringList); // expect: TObject True False
  Liste := TList.Create;
  Liste.Add(o);
  WriteLn(TObject(Liste[0]).ClassName, ' ', Liste.ClassName, ' ', Jobs.ClassNameIs('tstringlist')); // expect: TObject TList True
  o := nil;
  WriteLn(Assigned(o as TStringList), ' ', o is TObject); // expect: False False
  try
    o := TObject.Create;
    (o as TStringList).Add('x');
  except
    on E: EInvalidCast do WriteLn(E.ClassName, ': ', E.Message); // expect: EInvalidCast: Ungültige Typumwandlung
  end;
end.
