// Records: fields of any type, copied on assignment, in arrays, as parameters.
type
  TPunkt = record
    x, y: Integer;
  end;
  TJob = record
    Name: String;
    Start: TPunkt;
    Schritte: array[1..3] of Integer;
  end;
var
  p, q: TPunkt;
  j: TJob;
  jobs: array of TJob;
  i: Integer;

procedure Verschiebe(var pt: TPunkt; dx: Integer);
begin
  pt.x := pt.x + dx;
end;

function Summe(pt: TPunkt): Integer;
begin
  pt.y := 0;
  Result := pt.x + pt.y;
end;

begin
  WriteLn(p.x, ' ', p.y);                     // expect: 0 0
  p.x := 3; p.y := 4;
  q := p;
  q.x := 10;
  WriteLn(p.x, ' ', q.x);                     // expect: 3 10
  Verschiebe(p, 5);
  WriteLn(p.x, ' ', Summe(p), ' ', p.y);      // expect: 8 8 4
  j.Name := 'Nacht';
  j.Start := p;
  j.Start.y := 1;
  j.Schritte[2] := 4;
  WriteLn(j.Name, ' ', j.Start.x, ' ', j.Start.y, ' ', p.y, ' ', j.Schritte[2]); // expect: Nacht 8 1 4 4
  SetLength(jobs, 2);
  jobs[1].Name := 'Mittag';
  jobs[1].Schritte[3] := 7;
  Inc(jobs[1].Start.x, 2);
  WriteLn('[', jobs[0].Name, '] ', jobs[1].Name, ' ', jobs[1].Schritte[3], ' ', jobs[1].Start.x); // expect: [] Mittag 7 2
  for i := 0 to High(jobs) do
    jobs[i].Start.y := i * 10;
  WriteLn(jobs[1].Start.y);                   // expect: 10
end.
