// Run-time errors raise the classes Pascal programmers catch.
var
  n, z: Integer;
  a: array[1..2] of Integer;
  L: TStringList;
  d: array of Integer;

procedure Show(E: Exception);
begin
  WriteLn(E.ClassName, ': ', E.Message);
end;

begin
  z := 0;
  try n := 1 div z; except on E: EDivByZero do Show(E); end;   // expect: EDivByZero: Division durch Null
  try n := StrToInt('x1'); except on E: EConvertError do Show(E); end; // expect: EConvertError: 'x1' ist kein gültiger Integerwert
  n := 3;
  try a[n] := 1; except on E: ERangeError do Show(E); end;     // expect: ERangeError: Index außerhalb des Bereichs (3)
  try n := 1 div z; except on E: EIntError do WriteLn('parent ', E.ClassName); end; // expect: parent EDivByZero
  L := TStringList.Create;
  try L[2] := 'x'; except on E: EListError do Show(E); end;    // expect: EStringListError: Listenindex überschreitet das Maximum (2)
  try
    raise EConvertError.CreateFmt('%s: %d', ['Wert', 42]);
  except
    on E: EConvertError do Show(E);                            // expect: EConvertError: Wert: 42
  end;
  try
    SetLength(d, 1000000000000);
  except
    on E: EOutOfMemory do Show(E);                             // expect: EOutOfMemory: Zu wenig Arbeitsspeicher
  end;
  try n := 1 div z; except on E: EConvertError do WriteLn('wrong'); on E: Exception do WriteLn('any ', E.ClassName); end; // expect: any EDivByZero
end.
