type
  TZeichen = set of Char;
  TBytes = set of 0..255;
var
  buchstaben, ziffern, leer: TZeichen;
  b: TBytes;
  kl: set of 'a'..'z';
  s, t: String;
  k: Integer;
begin
  buchstaben := ['a'..'z', 'A'..'Z', #228];
  ziffern := ['0'..'9'];
  s := 'Abc 12 x!';
  for k := 1 to Length(s) do
    if s[k] in buchstaben + ziffern then t := t + s[k];
  WriteLn(t);                                             // expect: Abc12x
  WriteLn(Length(t), ' ', #228 in buchstaben, ' ', #229 in buchstaben); // expect: 6 True False
  WriteLn(buchstaben * ziffern = leer, ' ', ziffern <= ['0'..'9', 'a']); // expect: True True
  WriteLn(['a', 'b'] <= buchstaben, ' ', buchstaben >= ['a', '1']);     // expect: True False
  Include(ziffern, '.');
  Exclude(ziffern, '0');
  WriteLn('.' in ziffern, ' ', '0' in ziffern, ' ', ziffern <> ['1'..'9']); // expect: True False True
  kl := ['a', 'q'];
  WriteLn('q' in kl, ' ', 'Q' in kl, ' ', ('q' in kl - ['q']));       // expect: True False False
  b := [0, 64, 200..255];
  Include(b, 100);
  WriteLn(0 in b, ' ', 64 in b, ' ', 199 in b, ' ', 255 in b, ' ', 100 in b); // expect: True True False True True
  WriteLn(b - [200..255] = [0, 64, 100]);                 // expect: True
  Include(b, 256);
  // error: Zeile 29, Spalte 3: Mengenelement auﬂerhalb des Bereichs (256)
end.
