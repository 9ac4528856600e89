// A set holds only elements of its declared range: putting any other element in raises
// ERangeError, whether by assignment, Include, a parameter, a record field or a set operation.
type
  TFarben = (Rot, Gruen, Blau, Gelb);
  TKlein = set of Rot..Blau;
  TBox = record
    s: set of 1..10;
  end;
var
  s: set of 1..10;
  c: set of 'a'..'z';
  f: TKlein;
  b: TBox;
  i: Integer;

procedure Zeige(x: set of 1..10);
begin
  WriteLn(5 in x);
end;

begin
  s := [3, 10];
  WriteLn(3 in s, ' ', 10 in s, ' ', 11 in s); // expect: True True False
  try Include(s, 11); except on E: ERangeError do WriteLn(E.Message); end; // expect: Mengenelement auﬂerhalb des Bereichs (11)
  try s := [0]; except on E: ERangeError do WriteLn(E.Message); end;       // expect: Mengenelement auﬂerhalb des Bereichs (0)
  i := 64;
  try s := [i]; except on E: ERangeError do WriteLn(E.Message); end;       // expect: Mengenelement auﬂerhalb des Bereichs (64)
  try s := s + [1, 12]; except on E: ERangeError do WriteLn(E.Message); end; // expect: Mengenelement auﬂerhalb des Bereichs (12)
  try Zeige([5, 20]); except on E: ERangeError do WriteLn(E.Message); end; // expect: Mengenelement auﬂerhalb des Bereichs (20)
  Zeige([5]);                                                               // expect: True
  try b.s := [12]; except on E: ERangeError do WriteLn(E.Message); end;    // expect: Mengenelement auﬂerhalb des Bereichs (12)
  with b do
    try s := [0]; except on E: ERangeError do WriteLn(E.Message); end;     // expect: Mengenelement auﬂerhalb des Bereichs (0)
  c := ['a', 'z'];
  try c := c + ['A']; except on E: ERangeError do WriteLn(E.Message); end; // expect: Mengenelement auﬂerhalb des Bereichs (65)
  try Include(c, '0'); except on E: ERangeError do WriteLn(E.Message); end; // expect: Mengenelement auﬂerhalb des Bereichs (48)
  try Include(f, Gelb); except on E: ERangeError do WriteLn(E.Message); end; // expect: Mengenelement auﬂerhalb des Bereichs (3)
  Include(f, Blau);
  WriteLn(Blau in f, ' ', 'z' in c, ' ', 'A' in c, ' ', s = [3, 10]);     // expect: True True False True
end.
