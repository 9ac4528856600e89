// Numbers as text follow one rule, the decimal comma, in every routine; exponents are
// written 1E20; Pos of an empty text is 0; a float too large for an integer is an error.
var
  x: Double;
  n: Integer;
begin
  x := 2.5;
  WriteLn(x, ' ', FloatToStr(x), ' ', x * 2, ' ', 7 / 4);   // expect: 2,5 2,5 5 1,75
  WriteLn(Format('%.2f|%e', [x, 1.5]));                      // expect: 2,50|1,50000000000000E+000
  WriteLn(1e20, ' ', FloatToStr(1.5e-7), ' ', -2.5e30);      // expect: 1E20 1,5E-7 -2,5E30
  WriteLn(StrToFloat('3,25') + StrToFloat('0.75'));          // expect: 4
  WriteLn(Pos('', 'abc'), ' ', Pos('b', 'abc'), ' ', Pos('b', 'abcb', 3)); // expect: 0 2 4
  WriteLn(Trunc(2.7), ' ', Round(2.5), ' ', Round(-3.5));   // expect: 2 2 -4
  try
    n := Trunc(1e30);
    WriteLn('not reached ', n);
  except
    on E: EInvalidOp do WriteLn(E.ClassName, ': ', E.Message); // expect: EInvalidOp: Ungültige Gleitkommaoperation
  end;
  n := 9223372036854775807;
  try
    n := n + 1;
  except
    on E: EIntOverflow do WriteLn(E.ClassName, ': ', E.Message); // expect: EIntOverflow: Integer-Überlauf
  end;
  WriteLn(n);                                                // expect: 9223372036854775807
end.
