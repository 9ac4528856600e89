// Deep recursion inside ten nested try blocks that raise again ends with a script error,
// The outermost handler raises it again, so the error names its line.
// not a crash; the handlers see the error on its way out.
var Handled: Integer;

function Deep(n: Integer): Integer;
var i0, i1, i2, i3, i4, i5, i6, i7, i8, i9: Integer;
begin
  try
    try
      try
        try
          try
            try
              try
                try
                  try
                    try
                      Result := Deep(n + 1);
                    except
                      Inc(Handled);
                      raise;
                    end;
                  except
                    Inc(Handled);
                    raise;
                  end;
                except
                  Inc(Handled);
                  raise;
                end;
              except
                Inc(Handled);
                raise;
              end;
            except
              Inc(Handled);
              raise;
            end;
          except
            Inc(Handled);
            raise;
          end;
        except
          Inc(Handled);
          raise;
        end;
      except
        Inc(Handled);
        raise;
      end;
    except
      Inc(Handled);
      raise;
    end;
  except
    Inc(Handled);
    raise;
  end;
end;

begin
  try
    Deep(0);
  except
    on E: Exception do WriteLn(E.Message, ' ', Handled > 10); // expect: Stapelüberlauf in Deep True
  end;
  Deep(0);
  // error: Zeile 58, Spalte 5: Stapelüberlauf in Deep
end.
