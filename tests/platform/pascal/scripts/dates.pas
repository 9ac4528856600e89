var
  d: TDateTime;
begin
  d := EncodeDate(2024, 3, 7);
  WriteLn(FormatDateTime('dd.mm.yyyy', d));       // expect: 07.03.2024
  WriteLn(FormatDateTime('yyyymmdd_hhnn', d + 0.5)); // expect: 20240307_1200
  WriteLn(FormatDateTime('d.m.yy "um" hh:nn:ss', d + 1 + 1/24)); // expect: 8.3.24 um 01:00:00
  WriteLn(d + 1 > d, ' ', Now > d);               // expect: True True
end.
