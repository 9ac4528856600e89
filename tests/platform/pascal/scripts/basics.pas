program Basics;
{ Variables, operators with Pascal precedence, literals and comments. }
(* Block comment *)
uses Classes, SysUtils;
const
  N = 10;
  Greeting = 'Hallo' + ' Welt';
  Big: Int64 = 1 shl 40;
var
  i, j: Integer;
  d: Double;
  s: String;
  c: Char;
  b: Boolean;
  w: Byte;
  v, u: Variant;
begin
  i := 2 + 3 * 4;            // multiplication first
  WriteLn(i);                // expect: 14
  WriteLn((2 + 3) * 4);      // expect: 20
  WriteLn(17 div 5, ' ', 17 mod 5, ' ', -17 div 5, ' ', -17 mod 5); // expect: 3 2 -3 -2
  WriteLn(7 / 2);            // expect: 3,5
  WriteLn(1 shl 4, ' ', 256 shr 2, ' ', 6 and 3, ' ', 6 or 3, ' ', 6 xor 3); // expect: 16 64 2 7 5
  WriteLn(not 0);            // expect: -1
  b := (i > 10) and not (i = 15) or False;
  WriteLn(b);                // expect: True
  WriteLn(True xor True);    // expect: False
  WriteLn(Greeting, '!');    // expect: Hallo Welt!
  WriteLn(Big);              // expect: 1099511627776
  s := 'It''s';
  WriteLn(s);                // expect: It's
  s := 'a'#65#$42'c';
  WriteLn(s, Length(s));     // expect: aABc4
  WriteLn(Length(#13#10));   // expect: 2
  d := N;
  d := d / 4 + 0.25;
  WriteLn(d);                // expect: 2,75
  WriteLn(1.5e3);            // expect: 1500
  c := 'x';
  WriteLn(c + 'y');          // expect: xy
  w := 250;
  w := w + 10;
  WriteLn(w);                // expect: 4
  J := -I;
  WriteLn(j);                // expect: -14
  WriteLn(- 2 * 3 + 1);      // expect: -5
  { div truncates towards zero and mod takes the sign of the dividend, folded at compile
    time, on Integer variables and on Variants alike. }
  WriteLn(19 div 5, ' ', -7 div 2, ' ', 7 div -2, ' ', -7 mod 2, ' ', 7 mod -2, ' ', -19 mod 5); // expect: 3 -3 -3 -1 1 -4
  i := 19; j := -7;
  WriteLn(i div 5, ' ', j div 2, ' ', i div -2, ' ', j mod 2, ' ', i mod -5, ' ', j mod 5); // expect: 3 -3 -9 -1 4 -2
  v := 19; u := -7;
  WriteLn(v div 5, ' ', u div 2, ' ', v div -2, ' ', u mod 2, ' ', v mod -5, ' ', u mod 5); // expect: 3 -3 -9 -1 4 -2
  WriteLn(2 < 3, ' ', 'abc' < 'abd', ' ', 'a' = 'A'); // expect: True True False
end.
