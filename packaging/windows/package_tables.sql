-- What the package needs beyond what wixl writes from karvel-ostrina.wxs,
-- applied by msibuild after it, one statement a line (@VERSION@ and
-- @UPGRADE_CODE@ filled in by make_package.cmake). wixl has no
-- Environment table, no component conditions, no registry root that
-- follows the install's scope (HKMU, -1) and no same-version upgrade, and it
-- keeps only ASCII strings:
-- the Russian texts replace the English ones here, in the database's
-- code page 1251.

-- A package of the same version replaces the installed one too (a rebuild
-- has a new product code): the upgrade's top version counts as included
-- (MigrateFeatures 1 + VersionMaxInclusive 512).
DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'
INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('{@UPGRADE_CODE@}', '@VERSION@', 513, 'WIX_UPGRADE_DETECTED')

-- The names and descriptions of the Start-menu shortcuts, the feature titles
-- and the refusal to downgrade.
UPDATE Shortcut SET Name = 'Выгрузка отчетов 1С Предприятия 7.7 (Karvel)', Description = 'Выгрузка встроенных отчетов и обработок конфигурации 1Cv7.MD во внешние файлы ert' WHERE Shortcut = 'KarvelShortcut'
UPDATE Shortcut SET Name = 'Оптимизатор файлов ert 1С Предприятия 7.7 (Ostrina)', Description = 'Уменьшение внешних отчетов и обработок (ert) в папке на месте' WHERE Shortcut = 'OstrinaShortcut'
UPDATE Feature SET Title = 'Программы: Karvel, Ostrina, ertkit' WHERE Feature = 'Programs'
UPDATE LaunchCondition SET Description = 'Уже установлена более новая версия Karvel and Ostrina.' WHERE `Condition` = 'NOT WIX_DOWNGRADE_DETECTED'
UPDATE Feature SET Title = 'Папка программ в PATH (ertkit из командной строки)' WHERE Feature = 'PathEntry'

-- Explorer: Karvel among the programs of "Open with" for .MD files, never
-- their default (the .md key's own value stays whatever it was), and
-- Ostrina in the context menu of folders. Root -1 is HKLM for a per-machine
-- install and HKCU for a per-user one; Name '-' deletes our own keys whole
-- at uninstall, the shared .md key keeps everything but our value.
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('OpenWithProgid', -1, 'Software\Classes\.md\OpenWithProgids', 'Karvel.Configuration', '#x', 'Karvel')
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('ProgId', -1, 'Software\Classes\Karvel.Configuration', '', 'Конфигурация 1С:Предприятия 7.7', 'Karvel')
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('ProgIdRemoved', -1, 'Software\Classes\Karvel.Configuration', '-', '', 'Karvel')
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('ProgIdIcon', -1, 'Software\Classes\Karvel.Configuration\DefaultIcon', '', '"[#karvel.exe]",0', 'Karvel')
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('ProgIdOpen', -1, 'Software\Classes\Karvel.Configuration\shell\open\command', '', '"[#karvel.exe]" "%1"', 'Karvel')
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('Application', -1, 'Software\Classes\Applications\karvel.exe', 'FriendlyAppName', 'Karvel', 'Karvel')
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('ApplicationRemoved', -1, 'Software\Classes\Applications\karvel.exe', '-', '', 'Karvel')
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('ApplicationTypes', -1, 'Software\Classes\Applications\karvel.exe\SupportedTypes', '.md', '#x', 'Karvel')
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('ApplicationOpen', -1, 'Software\Classes\Applications\karvel.exe\shell\open\command', '', '"[#karvel.exe]" "%1"', 'Karvel')
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('FolderVerb', -1, 'Software\Classes\Directory\shell\Ostrina', '', 'Оптимизировать отчёты (Ostrina)', 'Ostrina')
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('FolderVerbRemoved', -1, 'Software\Classes\Directory\shell\Ostrina', '-', '', 'Ostrina')
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('FolderVerbIcon', -1, 'Software\Classes\Directory\shell\Ostrina', 'Icon', '"[#ostrina.exe]",0', 'Ostrina')
INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES ('FolderVerbCommand', -1, 'Software\Classes\Directory\shell\Ostrina\command', '', '"[#ostrina.exe]" "%1"', 'Ostrina')

-- The optional feature PathEntry: the programs' folder appended to PATH
-- ([~] keeps what is there) and taken out again at uninstall ('=-'); the
-- system's PATH ('*') for a per-machine install, the user's for a per-user one.
UPDATE Component SET Condition = 'ALLUSERS=1' WHERE Component = 'PathForMachine'
UPDATE Component SET Condition = 'NOT ALLUSERS=1' WHERE Component = 'PathForUser'
CREATE TABLE Environment (Environment CHAR(72) NOT NULL, Name CHAR(255) NOT NULL LOCALIZABLE, Value CHAR(255) LOCALIZABLE, Component_ CHAR(72) NOT NULL PRIMARY KEY Environment)
INSERT INTO Environment (Environment, Name, Value, Component_) VALUES ('PathForMachine', '=-*PATH', '[~];[INSTALLDIR]', 'PathForMachine')
INSERT INTO Environment (Environment, Name, Value, Component_) VALUES ('PathForUser', '=-PATH', '[~];[INSTALLDIR]', 'PathForUser')

-- The standard actions for the two tables, at their usual places.
INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveRegistryValues', 2600)
INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)
INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteRegistryValues', 5000)
INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)
