type
  TFarben = (Rot, Gruen, Blau);
  TMenge = set of TFarben;
  TZiffern = set of 0..9;
var
  a, b, leer: TMenge;
  z: TZiffern;
  f: TFarben;
  s: String;

function Anzahl(m: TMenge): Integer;
var f: TFarben;
begin
  Result := 0;
  for f := Rot to Blau do
    if f in m then Inc(Result);
end;

function Warm: TMenge;
begin
  Result := [Rot];
end;

begin
  WriteLn(Anzahl([Rot, Blau]), Anzahl([]), Anzahl(Warm + [Gruen])); // expect: 202
  a := [Rot, Blau];
  b := [Gruen..Blau];
  WriteLn(Rot in a, ' ', Gruen in a, ' ', Ord(Blau));     // expect: True False 2
  WriteLn((a + b) = [Rot..Blau], ' ', (a * b) = [Blau]);  // expect: True True
  WriteLn((a - b) = [Rot], ' ', a - b - [Rot] = leer);     // expect: True True
  WriteLn(a <> b, ' ', a = [Blau, Rot], ' ', leer = []);  // expect: True True True
  WriteLn([Rot] <= a, ' ', a <= b, ' ', a >= [Blau], ' ', leer <= a); // expect: True False True True
  Include(a, Gruen);
  Exclude(a, Rot);
  Exclude(a, Rot);
  WriteLn(a = b);                                          // expect: True
  for f := Rot to Blau do
    if f in a then s := s + IntToStr(Ord(f));
  WriteLn(s);                                              // expect: 12
  WriteLn(Low(TFarben), High(TFarben), SizeOf(TFarben)); // expect: 021
  WriteLn(Gruen in a * [Rot, Gruen]);                      // expect: True
  z := [1, 3..5, 9];
  Include(z, 0);
  WriteLn(0 in z, ' ', 2 in z, ' ', 4 in z, ' ', z >= [3, 9]); // expect: True False True True
  z := [];
  WriteLn(9 in z);                                         // expect: False
  Include(z, 64);
  // error: Zeile 47, Spalte 3: Mengenelement auﬂerhalb des Bereichs (64)
end.
