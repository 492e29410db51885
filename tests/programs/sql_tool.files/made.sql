CREATE TABLE games(id INTEGER PRIMARY KEY, title TEXT, score INTEGER, best REAL);
INSERT INTO games VALUES(1, 'Asteroids', 42, NULL);
INSERT INTO games VALUES(2, NULL, 0, 2.5);
INSERT INTO games VALUES(3, 'Lander', -7, 1e3);
