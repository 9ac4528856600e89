// Deep recursion inside ten nested for loops ends with a script error, not a crash.

function Deep(n: Integer): Integer;
var i0, i1, i2, i3, i4, i5, i6, i7, i8, i9: Integer;
begin
  for i0 := 1 to 1 do
    for i1 := 1 to 1 do
      for i2 := 1 to 1 do
        for i3 := 1 to 1 do
          for i4 := 1 to 1 do
            for i5 := 1 to 1 do
              for i6 := 1 to 1 do
                for i7 := 1 to 1 do
                  for i8 := 1 to 1 do
                    for i9 := 1 to 1 do
                      Result := Deep(n + 1);
end;

begin
  Deep(0);
  // error: Zeile 16, Spalte 23: Stapelüberlauf in Deep
end.
