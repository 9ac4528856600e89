var
  g: Integer;
  t: String;

function Fib(n: Integer): Integer;
begin
  if n < 2 then
    Result := n
  else
    Result := Fib(n - 1) + Fib(n - 2);
end;

procedure Swap(var a, b: Integer);
var tmp: Integer;
begin
  tmp := a; a := b; b := tmp;
end;

procedure Append(var s: String; const part: String);
begin
  s := s + part;
end;

function Classic(x: Integer): String;
begin
  Classic := 'classic ' + IntToStr(x);
end;

function FirstNegative(a, b, c: Integer): Integer;
begin
  Result := 0;
  if a < 0 then Exit(a);
  if b < 0 then begin Result := b; Exit; end;
  if c < 0 then Result := c;
end;

function Outer(n: Integer): Integer;
var acc: Integer;
  procedure Add(k: Integer);
  begin
    acc := acc + k * n;
  end;
begin
  acc := 0;
  Add(1); Add(2);
  Result := acc;
end;

procedure Later; forward;

procedure First;
begin
  Later;
end;

procedure Later;
begin
  WriteLn('later');
end;

function Defaults(a: Integer; b: Integer = 10): Integer;
begin
  Result := a + b;
end;

procedure ByValue(n: Integer);
begin
  n := n + 100;
end;

var x, y: Integer;
begin
  WriteLn(Fib(15));                  // expect: 610
  x := 1; y := 2;
  Swap(x, y);
  WriteLn(x, ' ', y);                // expect: 2 1
  t := 'a';
  Append(t, 'b'); Append(t, 'c');
  WriteLn(t);                        // expect: abc
  WriteLn(Classic(7));               // expect: classic 7
  WriteLn(FirstNegative(-1, -2, -3), FirstNegative(1, -2, -3), FirstNegative(1, 2, -3), FirstNegative(1, 2, 3)); // expect: -1-2-30
  WriteLn(Outer(3));                 // expect: 9
  First;                             // expect: later
  WriteLn(Defaults(1), ' ', Defaults(1, 2)); // expect: 11 3
  g := 5;
  ByValue(g);
  WriteLn(g);                        // expect: 5
end.
