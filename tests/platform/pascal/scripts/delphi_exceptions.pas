// Exception classes as Delphi has them: handlers match by class and by every ancestor, the
// library raises its own classes, and scripts declare classes of their own.
type
  EBackupFehler = class(Exception);
  EArchivFehler = class(EBackupFehler) end;
  EEigenerListenfehler = class(EListError);
var
  L: TStringList;
  n: Integer;

procedure Fange(Nr: Integer);
begin
  try
    case Nr of
      1: WriteLn(L[3]);
      2: TFileStream.Create('/gibt/es/nicht.bin', fmOpenRead);
      3: n := StrToInt('12x');
      4: raise EArchivFehler.Create('Archiv defekt');
      5: raise EBackupFehler.CreateFmt('%d Dateien fehlen', [2]);
      6: raise EEigenerListenfehler.Create('eigen');
      7: StrToDate('31.02.2024');
      8: StrToFloat('1,2,3');
    end;
  except
    on E: EArchivFehler do WriteLn(Nr, ' Archiv: ', E.ClassName, ' ', E.Message);
    on E: EBackupFehler do WriteLn(Nr, ' Backup: ', E.ClassName, ' ', E.Message);
    on E: EStringListError do WriteLn(Nr, ' Stringliste: ', E.ClassName, ' ', E.Message);
    on E: EListError do WriteLn(Nr, ' Liste: ', E.ClassName, ' ', E.Message);
    on E: EFOpenError do WriteLn(Nr, ' Öffnen: ', E.ClassName);
    on E: EConvertError do WriteLn(Nr, ' Umwandlung: ', E.ClassName);
  end;
end;

var
  k: Integer;
begin
  L := TStringList.Create;
  for k := 1 to 8 do
    Fange(k);
  // expect: 1 Stringliste: EStringListError Listenindex überschreitet das Maximum (3)
  // expect: 2 Öffnen: EFOpenError
  // expect: 3 Umwandlung: EConvertError
  // expect: 4 Archiv: EArchivFehler Archiv defekt
  // expect: 5 Backup: EBackupFehler 2 Dateien fehlen
  // expect: 6 Liste: EEigenerListenfehler eigen
  // expect: 7 Umwandlung: EConvertError
  // expect: 8 Umwandlung: EConvertError
  try
    TFileStream.Create('/gibt/es/nicht.bin', fmOpenRead);
  except
    on E: EInOutError do WriteLn(E.ClassName, ' ist ein EInOutError'); // expect: EFOpenError ist ein EInOutError
  end;
  try
    raise EArchivFehler.Create('x');
  except
    on E: Exception do
      WriteLn(E is EBackupFehler, ' ', E is EArchivFehler, ' ', E is EListError, ' ', E is TObject); // expect: True True False True
  end;
  try
    try
      raise EArchivFehler.Create('weiter');
    except
      on E: EListError do WriteLn('falsch');
    end;
  except
    on E: EBackupFehler do WriteLn('außen: ', E.Message); // expect: außen: weiter
  end;
  raise EArchivFehler.Create('nicht gefangen');
  // error: Zeile 68, Spalte 3: nicht gefangen
end.
