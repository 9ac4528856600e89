var
  s: String;
  n: Integer;
begin
  s := 'Datensicherung';
  WriteLn(Copy(s, 1, 5), ' ', Copy(s, 6, 100), ' [', Copy(s, 50, 2), ']'); // expect: Daten sicherung []
  WriteLn(Pos('sich', s), ' ', Pos('xyz', s));    // expect: 6 0
  WriteLn(Length(s), ' ', Length(''));            // expect: 14 0
  Delete(s, 1, 5);
  WriteLn(s);                                      // expect: sicherung
  Insert('Daten', s, 1);
  Insert('!', s, 100);
  WriteLn(s);                                      // expect: Datensicherung!
  WriteLn(UpperCase('abcÄ'), ' ', LowerCase('ABC'));  // expect: ABCÄ abc
  WriteLn('[', Trim('  x y  '), ']');             // expect: [x y]
  WriteLn(Format('%d Jobs, %s, %5.2f', [3, 'ok', 2.5])); // expect: 3 Jobs, ok,  2,50
  WriteLn(Format('%.3d|%-4s|%x', [7, 'ab', 255]));  // expect: 007|ab  |FF
  WriteLn(Chr(65), Ord('a'), ' ', Ord(True));     // expect: A97 1
  WriteLn(IntToStr(-42) + '!', StrToInt(' 17 ') + 1); // expect: -42!18
  WriteLn(StrToIntDef('x', -1), ' ', StrToIntDef('8', -1)); // expect: -1 8
  WriteLn(FloatToStr(2.5), ' ', StrToFloat('1.25') * 2); // expect: 2,5 2,5
  s := 'abc';
  s[2] := 'X';
  WriteLn(s, s[1], s[3]);                          // expect: aXcac
  n := 0;
  s := '';
  while n < 1000 do begin s := s + 'ab'; n := n + 1; end;
  WriteLn(Length(s), Copy(s, 1999, 2));            // expect: 2000ab
  WriteLn(StringReplace('a-b-c', '-', '+', [rfReplaceAll]));  // expect: a+b+c
  WriteLn(QuotedStr('it''s'));                     // expect: 'it''s'
  WriteLn(Format('%s', [s[5000]]));
  // error: Zeile 31, Spalte 3: Index außerhalb des Bereichs (5000)
end.
