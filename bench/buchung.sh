# Sourced by the benchmarks of the database steps: the SQL that makes and fills their table
# BUCHUNG (seven columns of the usual kinds, a primary key), for isql after CREATE DATABASE.
# Usage: buchung_sql ROWS [DDL]   DDL (e.g. a CREATE INDEX) runs before the table is filled.
buchung_sql() {
    cat <<SQL
CREATE TABLE BUCHUNG (ID INTEGER NOT NULL PRIMARY KEY, KONTO INTEGER, BETRAG NUMERIC(15,2),
  DATUM DATE, ZEIT TIMESTAMP, TEXT VARCHAR(60), NOTIZ VARCHAR(20));
${2:-}
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < $1) DO BEGIN
    INSERT INTO BUCHUNG VALUES (:I, MOD(:I, 9973), :I * 1.25, DATEADD(MOD(:I, 3650) DAY TO DATE '2000-01-01'),
      CURRENT_TIMESTAMP, 'Buchungstext Nummer ' || :I || ' für das Hauptbuch', 'Notiz ' || MOD(:I, 97));
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL
}
