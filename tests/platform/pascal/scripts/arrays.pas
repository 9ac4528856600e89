var
  a: array[1..5] of Integer;
  m: array[0..2, 0..2] of Integer;
  d: array of String;
  b: array[1..5] of Integer;
  i, j, sum: Integer;

procedure Fill(var x: array of Integer; v: Integer);
var k: Integer;
begin
  for k := Low(x) to High(x) do x[k] := v;
end;

function Total(x: array of Integer): Integer;
var k: Integer;
begin
  Result := 0;
  for k := Low(x) to High(x) do Result := Result + x[k];
end;

begin
  for i := 1 to 5 do a[i] := i * i;
  WriteLn(a[1], ' ', a[5], ' ', Low(a), ' ', High(a), ' ', Length(a)); // expect: 1 25 1 5 5
  for i := 0 to 2 do
    for j := 0 to 2 do
      m[i, j] := i * 10 + j;
  WriteLn(m[2, 1], ' ', m[1][2]);      // expect: 21 12
  b := a;
  b[1] := 100;
  WriteLn(a[1], ' ', b[1]);            // expect: 1 100
  SetLength(d, 3);
  d[0] := 'x'; d[2] := 'z';
  WriteLn(Length(d), d[0], d[1], d[2]); // expect: 3xz
  SetLength(d, 4);
  d[3] := 'w';
  WriteLn(d[3], High(d));              // expect: w3
  Fill(a, 2);
  WriteLn(Total(a));                   // expect: 10
  Inc(a[2], 5);
  WriteLn(a[2]);                       // expect: 7
  sum := 0;
  a[6] := 1;
  // error: Zeile 42, Spalte 3: Index auﬂerhalb des Bereichs (6)
end.
