// CommaText and DelimitedText quote and unquote items as Pascal does.
var
  L: TStringList;
begin
  L := TStringList.Create;
  L.CommaText := '"Max Muster",b,"say ""hi""",,last';
  WriteLn(L.Count);                          // expect: 5
  WriteLn(L[0], '|', L[1], '|', L[2], '|', L[3], '|', L[4]); // expect: Max Muster|b|say "hi"||last
  WriteLn(L.CommaText);                      // expect: "Max Muster",b,"say ""hi""","",last
  L.CommaText := 'a b, c';
  WriteLn(L.Count, ' ', L[1]);               // expect: 3 b
  L.CommaText := 'a'#0'b';                   // a control character separates like a blank
  WriteLn(L.Count, ' ', L[1]);               // expect: 2 b
  L.Delimiter := ';';
  L.StrictDelimiter := True;
  L.DelimitedText := 'x y;z';
  WriteLn(L.Count, ' ', L[0], '|', L.DelimitedText); // expect: 2 x y|x y;z
  L.Free;
end.
