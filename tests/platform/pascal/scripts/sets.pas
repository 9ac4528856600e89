const
  Vowels = ['a', 'e', 'i', 'o', 'u'];
var
  c: Char;
  s: String;
  k, buttons: Integer;
begin
  for c := 'a' to 'h' do
    if c in ['a', 'e', 'i', 'o', 'u'] then s := s + c;
  WriteLn(s);                                     // expect: ae
  WriteLn('o' in Vowels, 'x' in Vowels);          // expect: TrueFalse
  WriteLn(5 in [1..3, 5], ' ', 4 in [1..3, 5]);   // expect: True False
  k := 7;
  WriteLn(not (k in [0..6]));                     // expect: True
  buttons := [mbYes, mbNo];
  WriteLn(mbNo in buttons, ' ', mbOK in buttons); // expect: True False
  if MessageDlg('Weiter?', mtConfirmation, [mbYes, mbNo], 0) = mrYes then // expect: dialog 3 3: Weiter?
    WriteLn('yes');                               // expect: yes
  ShowMessage('done');                            // expect: done
end.
