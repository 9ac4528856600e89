var
  n: Integer;

procedure Check(v: Integer);
begin
  if v < 0 then
    raise Exception.Create('negative: ' + IntToStr(v));
end;

function Safe(a, b: Integer): String;
begin
  try
    Result := IntToStr(a div b);
  except
    Result := 'failed';
  end;
end;

begin
  try
    Check(1);
    Check(-5);
    WriteLn('not reached');
  except
    on E: Exception do
      WriteLn('caught ', E.Message);        // expect: caught negative: -5
  end;
  WriteLn(Safe(10, 2), ' ', Safe(1, 0));   // expect: 5 failed
  try
    try
      n := 1;
      raise Exception.Create('inner');
    finally
      WriteLn('finally ', n);               // expect: finally 1
    end;
  except
    on E: EConvertError do WriteLn('wrong handler');
    on E: Exception do WriteLn('outer ', E.Message); // expect: outer inner
  end;
  try
    n := StrToInt('zwölf');
  except
    on E: Exception do WriteLn(E.Message);  // expect: 'zwölf' ist kein gültiger Integerwert
  end;
  try
    try
      raise EConvertError.Create('again');
    except
      on E: EConvertError do
      begin
        WriteLn('first ', E.ClassName);     // expect: first EConvertError
        raise;
      end;
    end;
  except
    on E: Exception do WriteLn('second ', E.Message); // expect: second again
  end;
  for n := 1 to 3 do
  begin
    try
      if n = 2 then Continue;
      WriteLn('body ', n);                  // expect: body 1
    finally                                 // expect: cleanup 1
      WriteLn('cleanup ', n);               // expect: cleanup 2
    end;                                    // expect: body 3
                                            // expect: cleanup 3
  end;
  raise Exception.Create('uncaught');
  // error: Zeile 68, Spalte 3: uncaught
end.
