Beispiel einer SQL-Exportdatei für den Schritt 9 (SQLExport) über die Demo-Datenbank
(scripts/make-demo-db.sh). Zeilen vor dem ersten Abschnitt werden nicht ausgewertet.
Jeder Abschnitt nennt in eckigen Klammern die dBase-Tabelle (ohne Laufwerk oder \\: im
Verzeichnis des Programms) und enthält eine SELECT-Anweisung. NUMERIC-Spalten mit 1 bis 4
Nachkommastellen werden mit CAST nach DOUBLE PRECISION gewandelt.

[kunden.dbf]
select KUNDENNR, NAME, STRASSE, PLZ, ORT, KUNDE_SEIT,
       cast(RABATT as double precision) as RABATT, BEMERKUNG
from KUNDEN
order by KUNDENNR

[artikel.dbf]
select ARTIKELNR, BEZEICHNUNG, EINHEIT, cast(PREIS as double precision) as PREIS, GEWICHT_KG
from ARTIKEL
order by ARTIKELNR

[umsatz.dbf]   Rechnungen mit Kunde, Zahl der Positionen und Summe
select R.RECHNUNGSNR, K.NAME as KUNDE, R.DATUM, R.ERFASST, count(*) as POSITIONEN,
       cast(sum(P.MENGE * A.PREIS) as double precision) as SUMME
from RECHNUNGEN R
join KUNDEN K on K.KUNDENNR = R.KUNDENNR
join POSITIONEN P on P.RECHNUNGSNR = R.RECHNUNGSNR
join ARTIKEL A on A.ARTIKELNR = P.ARTIKELNR
group by R.RECHNUNGSNR, K.NAME, R.DATUM, R.ERFASST
order by R.RECHNUNGSNR
