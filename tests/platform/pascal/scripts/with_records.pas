// Records in "with": fields found by name, nested "with", fields that are records, records in
// arrays, records as var parameters and objects and records in one "with".
type
  TPunkt = record
    x, y: Integer;
  end;
  TJob = record
    Name: String;
    Start: TPunkt;
  end;
var
  p: TPunkt;
  j: TJob;
  jobs: array of TJob;
  L: TStringList;
  x, i: Integer;

procedure Setze(var pt: TPunkt);
begin
  with pt do
  begin
    x := 7;
    y := x * 2;
  end;
end;

function Neu(a: Integer): TPunkt;
begin
  Result.x := a;
  Result.y := a + 1;
end;

begin
  x := 100;
  with p do
  begin
    x := 1;
    y := 2;
  end;
  WriteLn(p.x, ' ', p.y, ' ', x);              // expect: 1 2 100
  with j do
  begin
    Name := 'Nacht';
    with Start do
      x := 5;
    Start.y := 6;
  end;
  WriteLn(j.Name, ' ', j.Start.x, ' ', j.Start.y); // expect: Nacht 5 6
  with j, Start do
  begin
    Name := Name + '!';
    y := y + x;
  end;
  WriteLn(j.Name, ' ', j.Start.y);             // expect: Nacht! 11
  with j.Start do
    x := 9;
  WriteLn(j.Start.x);                          // expect: 9
  Setze(p);
  WriteLn(p.x, ' ', p.y);                      // expect: 7 14
  SetLength(jobs, 3);
  for i := 0 to High(jobs) do
    with jobs[i] do
    begin
      Name := 'Job' + IntToStr(i);
      Start.x := i * 10;
    end;
  WriteLn(jobs[2].Name, ' ', jobs[2].Start.x, ' ', jobs[0].Name); // expect: Job2 20 Job0
  with Neu(4) do
    WriteLn(x, ' ', y);                        // expect: 4 5
  L := TStringList.Create;
  with L, p do
  begin
    Add(IntToStr(x));
    Add(IntToStr(Count));
  end;
  WriteLn(L.CommaText);                        // expect: 7,1
  L.Free;
end.
