// Variants convert as Delphi's do: a number in a string takes part in arithmetic, a Variant
// given to a typed variable or parameter becomes its type, and EVariantTypeCastError says
// when it cannot.
var
  v, w: Variant;
  i: Integer;
  s: String;
  d: Double;
  b: Boolean;
  t: TDateTime;

function Doppelt(n: Integer): Integer;
begin
  Result := 2 * n;
end;

procedure Versuche(const Text: String);
begin
  v := Text;
  try
    i := v;
    WriteLn('[', Text, '] -> ', i);
  except
    on E: EVariantTypeCastError do WriteLn('[', Text, '] -> ', E.ClassName, ': ', E.Message);
  end;
end;

begin
  v := '12';
  WriteLn(v + 1, ' ', v - 2, ' ', v * 3, ' ', v / 4, ' ', v = 12, ' ', v > 9); // expect: 13 10 36 3 True True
  w := '3';
  WriteLn(v + w, ' ', Doppelt(v)); // expect: 123 24
  i := v;
  WriteLn(i + 1); // expect: 13
  v := 5;
  s := v;
  WriteLn(s + '!'); // expect: 5!
  v := '1,5';
  d := v;
  WriteLn(d, ' ', v + 1); // expect: 1,5 2,5
  v := 2.5;
  i := v;
  Write(i, ' ');
  v := 3.5;
  i := v;
  WriteLn(i); // expect: 2 4
  v := 'true';
  b := v;
  WriteLn(b); // expect: True
  v := '05.03.2004 12:00';
  t := v;
  WriteLn(t); // expect: 05.03.2004 12:00:00
  v := Null;
  WriteLn(VarIsNull(v + 1)); // expect: True
  Versuche(' 42 '); // expect: [ 42 ] -> 42
  Versuche('abc'); // expect: [abc] -> EVariantTypeCastError: Variante des Typs (String) konnte nicht in Typ (Integer) konvertiert werden
  Versuche(''); // expect: [] -> EVariantTypeCastError: Variante des Typs (String) konnte nicht in Typ (Integer) konvertiert werden
  try
    v := 'zwölf';
    WriteLn(v + 1);
  except
    on E: EVariantError do WriteLn(E.ClassName); // expect: EVariantTypeCastError
  end;
  v := Null;
  s := v;
  WriteLn('[', s, ']'); // expect: []
  i := v;
  // error: Zeile 67, Spalte 3: Variante des Typs (Null) konnte nicht in Typ (Integer) konvertiert werden
end.
