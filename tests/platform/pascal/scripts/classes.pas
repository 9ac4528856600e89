var
  L: TStringList;
  T: TList;
  M: TMemoryStream;
  i: Integer;
begin
  L := TStringList.Create;
  try
    L.Add('Nacht');
    L.Add('Mittag');
    L.Add('Abend');
    WriteLn(L.Count, ' ', L.Strings[1], ' ', L[2]);  // expect: 3 Mittag Abend
    WriteLn(L.IndexOf('abend'), ' ', L.IndexOf('x')); // expect: 2 -1
    L.Sort;
    WriteLn(StringReplace(L.Text, #13#10, '#', [rfReplaceAll])); // expect: Abend#Mittag#Nacht#
    L.Delete(0);
    L[0] := 'Morgen';
    WriteLn(L.CommaText);                              // expect: Morgen,Nacht
    L.Text := 'a' + #13#10 + 'b';
    WriteLn(L.Count);                                  // expect: 2
    with L do
    begin
      Add('c');
      WriteLn(Count, Strings[2]);                      // expect: 3c
    end;
    L.Values['key'] := 'v1';
    WriteLn(L.Values['key'], L.Count);                 // expect: v14
  finally
    L.Free;
  end;
  T := TList.Create;
  T.Add(5);
  T.Add('x');
  WriteLn(T.Count, T[0], T.Items[1]);                  // expect: 25x
  M := TMemoryStream.Create;
  M.WriteString('abc');
  M.Position := 1;
  WriteLn(M.Size, M.ReadString(5));                    // expect: 3bc
  L := nil;
  WriteLn(Assigned(L), Assigned(T));                   // expect: FalseTrue
  WriteLn(T is TList, ' ', M is TStream);              // expect: True True
  i := L.Count;
  // error: Zeile 42, Spalte 3: Zugriff auf ein nil-Objekt (Count)
end.
