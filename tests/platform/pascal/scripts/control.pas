var
  i, k, sum: Integer;
  s: String;
  c: Char;
begin
  for i := 1 to 5 do
    sum := sum + i;
  WriteLn(sum);                            // expect: 15
  s := '';
  for i := 3 downto 1 do s := s + IntToStr(i);
  WriteLn(s);                              // expect: 321
  for i := 5 to 1 do WriteLn('never');
  s := '';
  for c := 'a' to 'e' do s := s + c;
  WriteLn(s);                              // expect: abcde
  i := 0;
  while i < 100 do
  begin
    Inc(i, 7);
    if i mod 2 = 0 then Continue;
    if i > 30 then Break;
  end;
  WriteLn(i);                              // expect: 35
  k := 0;
  repeat
    k := k + 1;
    if k = 2 then Continue;
  until k >= 4;
  WriteLn(k);                              // expect: 4
  for i := 1 to 10 do
  begin
    if i = 3 then Continue;
    if i = 5 then Break;
    s := s + IntToStr(i);
  end;
  WriteLn(s);                              // expect: abcde124
  for i := 0 to 7 do
    case i of
      0: WriteLn('zero');                  // expect: zero
      1, 2: WriteLn('one or two');         // expect: one or two
                                           // expect: one or two
      3..5: WriteLn('three to five');      // expect: three to five
                                           // expect: three to five
                                           // expect: three to five
    else
      WriteLn('other ', i);                // expect: other 6
                                           // expect: other 7
    end;
  case 'b' of
    'a': WriteLn('a');
    'b', 'c': WriteLn('b or c');           // expect: b or c
  end;
  case 9 of 1: WriteLn('no') end;
  if sum = 15 then WriteLn('if') else WriteLn('else');   // expect: if
  if sum <> 15 then WriteLn('if') else WriteLn('else');  // expect: else
  if sum > 0 then if sum > 100 then WriteLn('big') else WriteLn('dangling else'); // expect: dangling else
  Dec(sum); Dec(sum, 4);
  WriteLn(sum);                            // expect: 10
end.
