<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Canvas</name>
    <message>
        <source>Shape text</source>
        <translation>Текст фигуры</translation>
    </message>
    <message>
        <source>Text:</source>
        <translation>Текст:</translation>
    </message>
    <message>
        <source>Drag to draw the shape.</source>
        <translation>Протяните указатель, чтобы нарисовать фигуру.</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>создание текста</translation>
    </message>
    <message numerus="yes">
        <source>Delete %n shapes</source>
        <translation>
            <numerusform>удаление %n фигуры</numerusform>
            <numerusform>удаление %n фигур</numerusform>
            <numerusform>удаление %n фигур</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Add a page</source>
        <translation>Добавить страницу</translation>
    </message>
    <message>
        <source>Unsaved changes</source>
        <translation>Несохранённые изменения</translation>
    </message>
    <message>
        <source>X %1 mm   Y %2 mm</source>
        <translation>X %1 мм   Y %2 мм</translation>
    </message>
    <message>
        <source>Page</source>
        <translation>Страница</translation>
    </message>
    <message>
        <source>Add page</source>
        <translation>Добавить страницу</translation>
    </message>
    <message>
        <source>Rename page...</source>
        <translation>Переименовать страницу…</translation>
    </message>
    <message>
        <source>Delete page</source>
        <translation>Удалить страницу</translation>
    </message>
    <message>
        <source>X — mm   Y — mm</source>
        <translation>X — мм   Y — мм</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>&amp;Создать</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>&amp;Открыть…</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>Со&amp;хранить</translation>
    </message>
    <message>
        <source>Save &amp;as...</source>
        <translation>Сохранить &amp;как…</translation>
    </message>
    <message>
        <source>Export page as S&amp;VG...</source>
        <translation>Экспорт страницы в S&amp;VG…</translation>
    </message>
    <message>
        <source>Export page as &amp;PNG...</source>
        <translation>Экспорт страницы в &amp;PNG…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>В&amp;ыход</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Правка</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Отменить</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Повторить</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Удалить</translation>
    </message>
    <message>
        <source>Select &amp;all</source>
        <translation>Выделить &amp;всё</translation>
    </message>
    <message>
        <source>Edit &amp;text...</source>
        <translation>Изменить &amp;текст…</translation>
    </message>
    <message>
        <source>&amp;End the add-on&apos;s undo step</source>
        <translation>&amp;Завершить шаг отмены дополнения</translation>
    </message>
    <message>
        <source>Shape &amp;limit...</source>
        <translation>Предел &amp;числа фигур…</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Вид</translation>
    </message>
    <message>
        <source>Zoom &amp;in</source>
        <translation>&amp;Увеличить</translation>
    </message>
    <message>
        <source>Zoom &amp;out</source>
        <translation>У&amp;меньшить</translation>
    </message>
    <message>
        <source>&amp;Fit page</source>
        <translation>&amp;Вся страница</translation>
    </message>
    <message>
        <source>&amp;Actual size</source>
        <translation>Масштаб &amp;1:1</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>&amp;Инструменты</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Инструменты</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Выделение</translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation>Прямоугольник</translation>
    </message>
    <message>
        <source>Ellipse</source>
        <translation>Эллипс</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Линия</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>&amp;Page</source>
        <translation>&amp;Страница</translation>
    </message>
    <message>
        <source>&amp;Add page</source>
        <translation>&amp;Добавить страницу</translation>
    </message>
    <message>
        <source>&amp;Rename page...</source>
        <translation>&amp;Переименовать страницу…</translation>
    </message>
    <message>
        <source>&amp;Delete page</source>
        <translation>&amp;Удалить страницу</translation>
    </message>
    <message>
        <source>&amp;Next page</source>
        <translation>&amp;Следующая страница</translation>
    </message>
    <message>
        <source>&amp;Previous page</source>
        <translation>П&amp;редыдущая страница</translation>
    </message>
    <message>
        <source>&amp;Go to page...</source>
        <translation>П&amp;ерейти к странице…</translation>
    </message>
    <message>
        <source>&amp;Add-ons</source>
        <translation>&amp;Дополнения</translation>
    </message>
    <message>
        <source>&amp;Arrays and text on arc (massiv)</source>
        <translation>&amp;Массивы и текст по дуге (massiv)</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Без имени</translation>
    </message>
    <message>
        <source>%1[*] — Chertezh</source>
        <translation>%1[*] — Chertezh</translation>
    </message>
    <message>
        <source>An add-on is making the step &quot;%1&quot;: editing here is paused until it ends (or Edit &gt; End the add-on&apos;s undo step)</source>
        <translation>Дополнение выполняет шаг «%1»: правка здесь приостановлена до его завершения (или Правка &gt; Завершить шаг отмены дополнения)</translation>
    </message>
    <message>
        <source>Nothing selected</source>
        <translation>Ничего не выделено</translation>
    </message>
    <message>
        <source>%1 (ID %2)</source>
        <translation>%1 (ID %2)</translation>
    </message>
    <message>
        <source>Selected: %1</source>
        <translation>Выделено: %1</translation>
    </message>
    <message>
        <source>%1 selected; primary: %2</source>
        <translation>Выделено фигур: %1; основная: %2</translation>
    </message>
    <message>
        <source>Shape limit</source>
        <translation>Предел числа фигур</translation>
    </message>
    <message>
        <source>Most shapes one drawing may hold (each takes about 2 KB of memory):</source>
        <translation>Наибольшее число фигур в одном рисунке (каждая занимает около 2 КБ памяти):</translation>
    </message>
    <message>
        <source>Give a whole number from 1 to %1.</source>
        <translation>Введите целое число от 1 до %1.</translation>
    </message>
    <message>
        <source>A drawing may now hold %1 shapes.</source>
        <translation>Новый предел числа фигур в рисунке: %1.</translation>
    </message>
    <message>
        <source>Pages %1–%2 of %3</source>
        <translation>Страницы %1–%2 из %3</translation>
    </message>
    <message>
        <source>Go to page</source>
        <translation>Переход к странице</translation>
    </message>
    <message>
        <source>Page name:</source>
        <translation>Имя страницы:</translation>
    </message>
    <message>
        <source>There is no page named &quot;%1&quot;.</source>
        <translation>Страницы с именем «%1» нет.</translation>
    </message>
    <message>
        <source>Rename page</source>
        <translation>Переименование страницы</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открытие</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>Сохранено: %1</translation>
    </message>
    <message>
        <source>Cannot write &quot;%1&quot;: %2</source>
        <translation>Не удаётся записать «%1»: %2</translation>
    </message>
    <message>
        <source>Page exported from Chertezh</source>
        <translation>Страница, экспортированная из Chertezh</translation>
    </message>
    <message>
        <source>The page is too large to export as PNG.</source>
        <translation>Страница слишком велика для экспорта в PNG.</translation>
    </message>
    <message>
        <source>the new drawing</source>
        <translation>новом рисунке</translation>
    </message>
    <message>
        <source>Save the changes to %1?</source>
        <translation>Сохранить изменения в %1?</translation>
    </message>
    <message>
        <source>New drawing</source>
        <translation>Новый рисунок</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Создание</translation>
    </message>
    <message>
        <source>Open drawing</source>
        <translation>Открыть рисунок</translation>
    </message>
    <message>
        <source>Save drawing</source>
        <translation>Сохранить рисунок</translation>
    </message>
    <message>
        <source>Save drawing as</source>
        <translation>Сохранить рисунок как</translation>
    </message>
    <message>
        <source>Export page as SVG</source>
        <translation>Экспорт страницы в SVG</translation>
    </message>
    <message>
        <source>SVG images (*.svg)</source>
        <translation>Изображения SVG (*.svg)</translation>
    </message>
    <message>
        <source>Export SVG</source>
        <translation>Экспорт в SVG</translation>
    </message>
    <message>
        <source>Export page as PNG</source>
        <translation>Экспорт страницы в PNG</translation>
    </message>
    <message>
        <source>PNG images (*.png)</source>
        <translation>Изображения PNG (*.png)</translation>
    </message>
    <message>
        <source>Export PNG</source>
        <translation>Экспорт в PNG</translation>
    </message>
    <message>
        <source>Add-on not found</source>
        <translation>Дополнение не найдено</translation>
    </message>
    <message>
        <source>The add-on program &quot;massiv&quot; is not installed beside Chertezh.
Expected at: %1</source>
        <translation>Программа дополнения «massiv» не установлена рядом с Chertezh.
Ожидаемое расположение: %1</translation>
    </message>
    <message>
        <source>Add-on not started</source>
        <translation>Дополнение не запущено</translation>
    </message>
    <message>
        <source>The add-on &quot;%1&quot; could not be started: %2</source>
        <translation>Не удалось запустить дополнение «%1»: %2</translation>
    </message>
    <message>
        <source>Started the add-on (process %1).</source>
        <translation>Дополнение запущено (процесс %1).</translation>
    </message>
    <message>
        <source>Chertezh drawings (*.chz);;All files (*)</source>
        <translation>Рисунки Chertezh (*.chz);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Do&amp;n&apos;t save</source>
        <translation>&amp;Не сохранять</translation>
    </message>
</context>
<context>
    <name>QIODevice</name>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Chertezh, a small drawing program with D-Bus automation.</source>
        <translation>Chertezh — небольшая программа рисования с автоматизацией через D-Bus.</translation>
    </message>
    <message>
        <source>D-Bus name to register (default org.chertezh.Host).</source>
        <translation>Имя, занимаемое на шине D-Bus (по умолчанию org.chertezh.Host).</translation>
    </message>
    <message>
        <source>name</source>
        <translation>имя</translation>
    </message>
    <message>
        <source>Start the add-on &quot;massiv&quot; once the window is shown.</source>
        <translation>Запустить дополнение «massiv», когда окно будет показано.</translation>
    </message>
    <message>
        <source>Most shapes one drawing may hold, for this run (default: Edit &gt; Shape limit, else 1000000).</source>
        <translation>Наибольшее число фигур в одном рисунке на этот запуск (по умолчанию: Правка &gt; Предел числа фигур, иначе 1000000).</translation>
    </message>
    <message>
        <source>count</source>
        <translation>число</translation>
    </message>
    <message>
        <source>Drawing (.chz) to open.</source>
        <translation>Рисунок (.chz), который нужно открыть.</translation>
    </message>
    <message>
        <source>[drawing]</source>
        <translation>[рисунок]</translation>
    </message>
    <message>
        <source>Open drawing</source>
        <translation>Открыть рисунок</translation>
    </message>
    <message>
        <source>Automation off: no D-Bus session bus</source>
        <translation>Автоматизация выключена: нет сеансовой шины D-Bus</translation>
    </message>
    <message>
        <source>Automation: %1</source>
        <translation>Автоматизация: %1</translation>
    </message>
    <message>
        <source>Automation off: another drawing host answers add-ons</source>
        <translation>Автоматизация выключена: дополнениям отвечает другой запущенный экземпляр программы</translation>
    </message>
</context>
<context>
    <name>model::Document</name>
    <message>
        <source>Duplicate</source>
        <translation>дублирование</translation>
    </message>
    <message>
        <source>Set formula</source>
        <translation>изменение формулы</translation>
    </message>
    <message>
        <source>Set value</source>
        <translation>изменение значения</translation>
    </message>
    <message>
        <source>Draw oval</source>
        <translation>рисование овала</translation>
    </message>
    <message>
        <source>Draw rectangle</source>
        <translation>рисование прямоугольника</translation>
    </message>
    <message>
        <source>Draw line</source>
        <translation>рисование линии</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>удаление</translation>
    </message>
    <message>
        <source>Set text</source>
        <translation>изменение текста</translation>
    </message>
    <message>
        <source>Set fill style</source>
        <translation>изменение стиля заливки</translation>
    </message>
    <message>
        <source>Set line style</source>
        <translation>изменение стиля линии</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>переименование</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>перемещение</translation>
    </message>
    <message>
        <source>Add page</source>
        <translation>добавление страницы</translation>
    </message>
    <message>
        <source>Rename page</source>
        <translation>переименование страницы</translation>
    </message>
    <message>
        <source>Remove page</source>
        <translation>удаление страницы</translation>
    </message>
</context>
</TS>
