// Dynamic arrays as Pascal has them: SetLength fills new elements with the empty value of
// their type, a shared array is copied before it changes its length, nil empties an array,
// Copy takes a part of an array, and an open array parameter counts from 0.
var
  d, e: array of Integer;
  s: array of String;
  a: array[1..4] of Integer;
  p: array of Integer;
  i: Integer;

function Describe(const x: array of Integer): String;
begin
  Result := IntToStr(Low(x)) + '..' + IntToStr(High(x)) + ':';
  for i := 0 to High(x) do
    Result := Result + ' ' + IntToStr(x[i]);
end;

procedure Twice(var x: array of Integer);
var k: Integer;
begin
  for k := 0 to High(x) do
    x[k] := x[k] * 2;
end;

begin
  SetLength(d, 3);
  WriteLn(d[0] + d[2], ' ', Format('%d', [d[1]]));  // expect: 0 0
  SetLength(s, 2);
  WriteLn('[', s[1], ']', Length(s[1]));            // expect: []0
  d[0] := 7;
  e := d;
  e[1] := 8;
  WriteLn(d[1]);                                    // expect: 8
  SetLength(e, 5);
  e[0] := 9;
  WriteLn(Length(d), ' ', d[0], ' ', Length(e), ' ', e[0], ' ', e[4]); // expect: 3 7 5 9 0
  d := nil;
  WriteLn(Length(d));                               // expect: 0
  p := Copy(e, 1, 2);
  WriteLn(Length(p), ' ', p[0], ' ', p[1]);         // expect: 2 8 0
  p[0] := 1;
  WriteLn(e[1]);                                    // expect: 8
  for i := 1 to 4 do a[i] := i * 10;
  WriteLn(Describe(a));                             // expect: 0..3: 10 20 30 40
  Twice(a);
  WriteLn(a[1], ' ', a[4], ' ', Low(a), ' ', High(a)); // expect: 20 80 1 4
end.
