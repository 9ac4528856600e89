// Dates and times as text: four-digit year, seconds, no time zone.
var
  t: TDateTime;
begin
  t := EncodeDate(2004, 3, 5) + (12 * 3600 + 7) / 86400;
  WriteLn(TimeToStr(t));         // expect: 12:00:07
  WriteLn(DateToStr(t));         // expect: 05.03.2004
  WriteLn(DateTimeToStr(t));     // expect: 05.03.2004 12:00:07
  WriteLn(t);                    // expect: 05.03.2004 12:00:07
end.
