var
  n: Integer;
  names: String;
begin
  WriteLn(Datensicherung.Caption, ' ', Datensicherung.Count);  // expect: Datensicherung 3
  WriteLn(Datensicherung.Add(2, 3), ' ', Datensicherung.Greet('Welt')); // expect: 5 Hallo Welt
  WriteLn(Datensicherung.ReadOnly, ' ', Datensicherung.Ratio * 2);  // expect: fixed 1
  Datensicherung.Reset;
  WriteLn(Datensicherung.Count);                                 // expect: 0
  WriteLn(Datensicherung.BT_Weiter.Caption, ' ', Datensicherung.BT_Weiter.Enabled); // expect: OK True
  WriteLn(Datensicherung.Button.Name, ' ', Datensicherung.Button.ClassName);  // expect: BT_Weiter TestButton
  TA_Job.First;
  while not TA_Job.Eof do
  begin
    Memo1.Lines.Add(TA_Job.FieldByName('Name').AsString);
    n := n + 1;
    TA_Job.Next;
  end;
  WriteLn(n, ' of ', TA_Job.RecordCount, ': ', Memo1.Lines.Count, ' ', Memo1.Lines[2]); // expect: 3 of 3: 3 Wochenende
  with Memo1 do
    WriteLn(Lines[0]);                                           // expect: Nacht
  try
    Datensicherung.Fail;
  except
    on E: Exception do WriteLn(E.Message);                       // expect: Fehler der Anwendung: Datenträger voll
  end;
  Datensicherung.Colour := 1;
  // error: Zeile 27, Spalte 3: Unbekannte Eigenschaft oder Methode 'Colour' der Klasse TestHost
end.
