// Deep recursion inside ten nested case statements ends with a script error, not a crash.

function Deep(n: Integer): Integer;
var i0, i1, i2, i3, i4, i5, i6, i7, i8, i9: Integer;
begin
  case n mod 2 of
    0, 1:
      case n mod 2 of
        0, 1:
          case n mod 2 of
            0, 1:
              case n mod 2 of
                0, 1:
                  case n mod 2 of
                    0, 1:
                      case n mod 2 of
                        0, 1:
                          case n mod 2 of
                            0, 1:
                              case n mod 2 of
                                0, 1:
                                  case n mod 2 of
                                    0, 1:
                                      case n mod 2 of
                                        0, 1:
                                          Result := Deep(n + 1);
                                      end;
                                  end;
                              end;
                          end;
                      end;
                  end;
              end;
          end;
      end;
  end;
end;

begin
  Deep(0);
  // error: Zeile 26, Spalte 43: Stapelüberlauf in Deep
end.
