<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Canvas</name>
    <message>
        <source>Shape text</source>
        <translation type="vanished">Текст фигуры</translation>
    </message>
    <message>
        <source>Text:</source>
        <translation type="vanished">Текст:</translation>
    </message>
    <message>
        <source>Drag to draw the shape.</source>
        <translation>Протяните указатель, чтобы нарисовать фигуру.</translation>
    </message>
    <message>
        <source>Text</source>
        <translation type="vanished">создание текста</translation>
    </message>
    <message numerus="yes">
        <source>Delete %n shapes</source>
        <translation>
            <numerusform>удаление %n фигуры</numerusform>
            <numerusform>удаление %n фигур</numerusform>
            <numerusform>удаление %n фигур</numerusform>
        </translation>
    </message>
    <message>
        <source>Drag farther to draw the shape: both corners fell on one grid point.</source>
        <translation>Протяните дальше, чтобы нарисовать фигуру: оба угла попали в один узел сетки.</translation>
    </message>
    <message>
        <source>Move end point</source>
        <translation>перемещение конца линии</translation>
    </message>
    <message>
        <source>Rotate</source>
        <translation>поворот</translation>
    </message>
    <message>
        <source>Angle %1°</source>
        <translation>Угол %1°</translation>
    </message>
    <message>
        <source>Resize</source>
        <translation>изменение размера</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Вы&amp;резать</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Вст&amp;авить</translation>
    </message>
    <message>
        <source>D&amp;uplicate</source>
        <translation>&amp;Дублировать</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Удалить</translation>
    </message>
    <message>
        <source>Edit &amp;text...</source>
        <translation type="vanished">Изменить &amp;текст…</translation>
    </message>
    <message>
        <source>Select &amp;all</source>
        <translation>Выделить &amp;всё</translation>
    </message>
    <message numerus="yes">
        <source>Copied %n shape(s).</source>
        <translation>
            <numerusform>Скопирована %n фигура.</numerusform>
            <numerusform>Скопированы %n фигуры.</numerusform>
            <numerusform>Скопировано %n фигур.</numerusform>
        </translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>вырезание</translation>
    </message>
    <message>
        <source>The clipboard holds no shapes to paste.</source>
        <translation>В буфере обмена нет фигур для вставки.</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>вставка</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>дублирование</translation>
    </message>
    <message>
        <source>%1 was not done: the drawing was replaced while the dialog was open.</source>
        <translation>«%1» не выполнено: пока был открыт диалог, чертёж заменили другим.</translation>
    </message>
    <message numerus="yes">
        <source>Pasted %n shape(s).</source>
        <translation>
            <numerusform>Вставлена %n фигура.</numerusform>
            <numerusform>Вставлены %n фигуры.</numerusform>
            <numerusform>Вставлено %n фигур.</numerusform>
        </translation>
    </message>
    <message>
        <source>Edit &amp;text</source>
        <translation>Изменить &amp;текст</translation>
    </message>
    <message>
        <source>Bring to &amp;front</source>
        <translation>&amp;На передний план</translation>
    </message>
    <message>
        <source>Bring &amp;forward</source>
        <translation>Переместить в&amp;перёд</translation>
    </message>
    <message>
        <source>Send &amp;backward</source>
        <translation>Переместить &amp;назад</translation>
    </message>
    <message>
        <source>Send to &amp;back</source>
        <translation>На &amp;задний план</translation>
    </message>
    <message>
        <source>A&amp;rrange</source>
        <translation>&amp;Упорядочить</translation>
    </message>
    <message>
        <source>Align &amp;left</source>
        <translation>Выровнять по &amp;левому краю</translation>
    </message>
    <message>
        <source>Align &amp;centres</source>
        <translation>Выровнять по &amp;центру</translation>
    </message>
    <message>
        <source>Align &amp;right</source>
        <translation>Выровнять по &amp;правому краю</translation>
    </message>
    <message>
        <source>Align &amp;top</source>
        <translation>Выровнять по &amp;верхнему краю</translation>
    </message>
    <message>
        <source>Align &amp;middles</source>
        <translation>Выровнять по &amp;середине</translation>
    </message>
    <message>
        <source>Align &amp;bottom</source>
        <translation>Выровнять по &amp;нижнему краю</translation>
    </message>
    <message>
        <source>Distribute &amp;horizontally</source>
        <translation>Распределить по &amp;горизонтали</translation>
    </message>
    <message>
        <source>Distribute &amp;vertically</source>
        <translation>Распределить по верти&amp;кали</translation>
    </message>
    <message>
        <source>Ungroup</source>
        <translation>Разгруппировать</translation>
    </message>
    <message>
        <source>&amp;Group</source>
        <translation>&amp;Сгруппировать</translation>
    </message>
    <message>
        <source>&amp;Ungroup</source>
        <translation>&amp;Разгруппировать</translation>
    </message>
    <message>
        <source>Click two points or more to draw the outline.</source>
        <translation>Щёлкните две точки или больше, чтобы нарисовать контур.</translation>
    </message>
    <message>
        <source>Draw curve</source>
        <translation>Нарисовать кривую</translation>
    </message>
    <message>
        <source>Draw polygon</source>
        <translation>Нарисовать многоугольник</translation>
    </message>
    <message>
        <source>Draw polyline</source>
        <translation>Нарисовать ломаную</translation>
    </message>
    <message>
        <source>Move node</source>
        <translation>Переместить узел</translation>
    </message>
</context>
<context>
    <name>CellsModel</name>
    <message>
        <source>Cell</source>
        <translation>Ячейка</translation>
    </message>
    <message>
        <source>Formula</source>
        <translation>Формула</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>Единица</translation>
    </message>
    <message>
        <source>in</source>
        <translation>дюйм</translation>
    </message>
    <message>
        <source>rad</source>
        <translation>рад</translation>
    </message>
    <message>
        <source>%1 in = %2 mm</source>
        <translation>%1 дюйм = %2 мм</translation>
    </message>
    <message>
        <source>%1 in = %2 pt</source>
        <translation>%1 дюйм = %2 пт</translation>
    </message>
    <message>
        <source>%1 rad = %2°</source>
        <translation>%1 рад = %2°</translation>
    </message>
    <message>
        <source>%1 was not changed: %2</source>
        <translation>Ячейка %1 не изменена: %2</translation>
    </message>
    <message>
        <source>The host&apos;s own font</source>
        <translation>Собственный шрифт программы</translation>
    </message>
</context>
<context>
    <name>CellsPanel</name>
    <message>
        <source>Cells</source>
        <translation>Ячейки</translation>
    </message>
    <message>
        <source>&amp;Cells panel</source>
        <translation>Панель &amp;ячеек</translation>
    </message>
    <message>
        <source>%1 (ID %2)</source>
        <translation>%1 (ID %2)</translation>
    </message>
    <message>
        <source>No shape selected</source>
        <translation>Фигура не выбрана</translation>
    </message>
    <message numerus="yes">
        <source>%n shapes selected</source>
        <translation>
            <numerusform>Выбрана %n фигура</numerusform>
            <numerusform>Выбраны %n фигуры</numerusform>
            <numerusform>Выбрано %n фигур</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ColourButton</name>
    <message>
        <source>Recent colours</source>
        <translation>Недавние цвета</translation>
    </message>
    <message>
        <source>More colours...</source>
        <translation>Другие цвета...</translation>
    </message>
</context>
<context>
    <name>FormatBar</name>
    <message>
        <source>Format</source>
        <translation>Формат</translation>
    </message>
    <message>
        <source>Fill colour</source>
        <translation>Цвет заливки</translation>
    </message>
    <message>
        <source>Line colour</source>
        <translation>Цвет линии</translation>
    </message>
    <message>
        <source>Text colour</source>
        <translation>Цвет текста</translation>
    </message>
    <message>
        <source>Line weight (pt)</source>
        <translation>Толщина линии (пт)</translation>
    </message>
    <message>
        <source>Font size (pt)</source>
        <translation>Размер шрифта (пт)</translation>
    </message>
    <message>
        <source>Line weight</source>
        <translation>Толщина линии</translation>
    </message>
    <message>
        <source>Font size</source>
        <translation>Размер шрифта</translation>
    </message>
    <message>
        <source>Line pattern</source>
        <translation>Тип линии</translation>
    </message>
    <message>
        <source>No line</source>
        <translation>Нет линии</translation>
    </message>
    <message>
        <source>Solid</source>
        <translation>Сплошная</translation>
    </message>
    <message>
        <source>Dash</source>
        <translation>Штрих</translation>
    </message>
    <message>
        <source>Dot</source>
        <translation>Точка</translation>
    </message>
    <message>
        <source>Dash-dot</source>
        <translation>Штрих-пунктир</translation>
    </message>
    <message>
        <source>Dash-dot-dot</source>
        <translation>Штрих-две точки</translation>
    </message>
    <message>
        <source>No end</source>
        <translation>Без окончания</translation>
    </message>
    <message>
        <source>Arrow</source>
        <translation>Стрелка</translation>
    </message>
    <message>
        <source>Open arrow</source>
        <translation>Открытая стрелка</translation>
    </message>
    <message>
        <source>Line begin</source>
        <translation>Начало линии</translation>
    </message>
    <message>
        <source>Line end</source>
        <translation>Конец линии</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>Шрифт</translation>
    </message>
    <message>
        <source>Bold</source>
        <translation>Полужирный</translation>
    </message>
    <message>
        <source>Italic</source>
        <translation>Курсив</translation>
    </message>
    <message>
        <source>B</source>
        <comment>bold button</comment>
        <translation>Ж</translation>
    </message>
    <message>
        <source>I</source>
        <comment>italic button</comment>
        <translation>К</translation>
    </message>
    <message>
        <source>&amp;Copy format</source>
        <translation>&amp;Копировать формат</translation>
    </message>
    <message>
        <source>&amp;Paste format</source>
        <translation>&amp;Вставить формат</translation>
    </message>
    <message>
        <source>Set as &amp;default style</source>
        <translation>Сделать стилем по &amp;умолчанию</translation>
    </message>
    <message>
        <source>New shapes drawn with the tools take the selected shape&apos;s style</source>
        <translation>Новые фигуры, нарисованные инструментами, получают стиль выделенной фигуры</translation>
    </message>
    <message>
        <source>%1 (the shapes differ)</source>
        <translation>%1 (у фигур различается)</translation>
    </message>
    <message>
        <source>%1: nothing was changed: %2</source>
        <translation>%1: ничего не изменено: %2</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; is not a size in points between 0 and 1000</source>
        <translation>%1: «%2» — не размер в пунктах от 0 до 1000</translation>
    </message>
    <message>
        <source>Format copied from %1</source>
        <translation>Формат скопирован с %1</translation>
    </message>
    <message>
        <source>Paste format</source>
        <translation>Вставить формат</translation>
    </message>
    <message>
        <source>New shapes now take the style of %1</source>
        <translation>Новые фигуры теперь получают стиль %1</translation>
    </message>
    <message>
        <source>The default style was not changed: %1</source>
        <translation>Стиль по умолчанию не изменён: %1</translation>
    </message>
</context>
<context>
    <name>HostRecovery</name>
    <message>
        <source>No recovery record of an untitled drawing was found.</source>
        <translation>Запись для восстановления безымянного рисунка не найдена.</translation>
    </message>
    <message>
        <source>No recovery record of &quot;%1&quot; was found.</source>
        <translation>Запись для восстановления «%1» не найдена.</translation>
    </message>
    <message>
        <source>Recover</source>
        <translation>Восстановление</translation>
    </message>
    <message>
        <source>Recovered the drawing; it is not saved yet.</source>
        <translation>Рисунок восстановлен; он ещё не сохранён.</translation>
    </message>
    <message>
        <source>No recovery record is offered.</source>
        <translation>Нет предложенной записи для восстановления.</translation>
    </message>
    <message>
        <source>The drawing has unsaved changes: save or undo them first.</source>
        <translation type="vanished">В рисунке есть несохранённые изменения: сначала сохраните или отмените их.</translation>
    </message>
    <message>
        <source>the new drawing</source>
        <translation>новом рисунке</translation>
    </message>
    <message>
        <source>Save the changes to %1?</source>
        <translation>Сохранить изменения в %1?</translation>
    </message>
</context>
<context>
    <name>InPlaceText</name>
    <message>
        <source>The text was not written: its shape was deleted while it was being edited.</source>
        <translation>Текст не записан: его фигуру удалили во время правки.</translation>
    </message>
    <message>
        <source>The text was not written: its page was deleted while it was being edited.</source>
        <translation>Текст не записан: его страницу удалили во время правки.</translation>
    </message>
    <message>
        <source>The text was not written: the drawing was replaced while it was being edited.</source>
        <translation>Текст не записан: рисунок заменили во время правки.</translation>
    </message>
    <message>
        <source>The text was not written: another page was shown while it was being edited.</source>
        <translation>Текст не записан: во время правки открыли другую страницу.</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>создание текста</translation>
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
        <translation type="vanished">Изменить &amp;текст…</translation>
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
    <message>
        <source>Print</source>
        <translation>Печать</translation>
    </message>
    <message>
        <source>Open &amp;recent</source>
        <translation>Открыть &amp;недавние</translation>
    </message>
    <message>
        <source>Export page as P&amp;DF...</source>
        <translation>Экспорт страницы в P&amp;DF…</translation>
    </message>
    <message>
        <source>&amp;Print...</source>
        <translation>&amp;Печать…</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Вы&amp;резать</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Вст&amp;авить</translation>
    </message>
    <message>
        <source>D&amp;uplicate</source>
        <translation>&amp;Дублировать</translation>
    </message>
    <message>
        <source>Show &amp;grid</source>
        <translation>Показывать &amp;сетку</translation>
    </message>
    <message>
        <source>&amp;Snap to grid</source>
        <translation>Пр&amp;ивязка к сетке</translation>
    </message>
    <message>
        <source>%1 (read-only)[*] — Chertezh</source>
        <translation>%1 (только чтение)[*] — Chertezh</translation>
    </message>
    <message>
        <source>%1 is read-only: save it under another name.</source>
        <translation>Файл «%1» только для чтения: сохраните рисунок под другим именем.</translation>
    </message>
    <message>
        <source>drawing</source>
        <translation>рисунок</translation>
    </message>
    <message>
        <source>Export page as PDF</source>
        <translation>Экспорт страницы в PDF</translation>
    </message>
    <message>
        <source>PDF documents (*.pdf)</source>
        <translation>Документы PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Export PDF</source>
        <translation>Экспорт в PDF</translation>
    </message>
    <message>
        <source>The add-on is running but does not answer: %1</source>
        <translation>Дополнение запущено, но не отвечает: %1</translation>
    </message>
    <message>
        <source>The add-on is already running: brought it forward.</source>
        <translation>Дополнение уже запущено: его окно выведено вперёд.</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Edit &amp;text</source>
        <translation>Изменить &amp;текст</translation>
    </message>
    <message>
        <source>&amp;Arrange</source>
        <translation>&amp;Упорядочить</translation>
    </message>
    <message>
        <source>F&amp;ormat</source>
        <translation>Ф&amp;ормат</translation>
    </message>
    <message>
        <source>Show construction &amp;previews</source>
        <translation>Показывать &amp;предпросмотр построений</translation>
    </message>
    <message>
        <source>Polyline</source>
        <translation>Ломаная</translation>
    </message>
    <message>
        <source>Curve</source>
        <translation>Кривая</translation>
    </message>
    <message>
        <source>Drawings and SVG images (*.chz *.svg);;Chertezh drawings (*.chz);;SVG images (*.svg);;All files (*)</source>
        <translation>Чертежи и изображения SVG (*.chz *.svg);;Чертежи Chertezh (*.chz);;Изображения SVG (*.svg);;Все файлы (*)</translation>
    </message>
    <message>
        <source>&amp;Import SVG...</source>
        <translation>&amp;Импорт SVG...</translation>
    </message>
    <message>
        <source>Open SVG</source>
        <translation>Открыть SVG</translation>
    </message>
    <message numerus="yes">
        <source>Imported %n shape(s).</source>
        <translation>
            <numerusform>Импортирована %n фигура.</numerusform>
            <numerusform>Импортированы %n фигуры.</numerusform>
            <numerusform>Импортировано %n фигур.</numerusform>
        </translation>
    </message>
    <message>
        <source>Import SVG</source>
        <translation>Импорт SVG</translation>
    </message>
    <message>
        <source>SVG images (*.svg);;All files (*)</source>
        <translation>Изображения SVG (*.svg);;Все файлы (*)</translation>
    </message>
</context>
<context>
    <name>PageExport</name>
    <message>
        <source>Cannot write &quot;%1&quot;: %2</source>
        <translation>Не удаётся записать «%1»: %2</translation>
    </message>
    <message>
        <source>The printer could not be started.</source>
        <translation>Не удалось запустить печать.</translation>
    </message>
    <message>
        <source>The page could not be printed.</source>
        <translation>Не удалось напечатать страницу.</translation>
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
        <source>Cannot export to &quot;%1&quot;: the file name must end in .svg, .png or .pdf.</source>
        <translation>Не удаётся экспортировать в «%1»: имя файла должно оканчиваться на .svg, .png или .pdf.</translation>
    </message>
</context>
<context>
    <name>PickHint</name>
    <message>
        <source>Click a shape for the add-on: %1 s left</source>
        <translation>Щёлкните фигуру для дополнения: осталось %1 с</translation>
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
    <name>RecentFiles</name>
    <message>
        <source>No recent drawings</source>
        <translation>Недавних рисунков нет</translation>
    </message>
    <message>
        <source>&amp;Clear list</source>
        <translation>&amp;Очистить список</translation>
    </message>
</context>
<context>
    <name>RecoveryBar</name>
    <message>
        <source>&amp;Recover</source>
        <translation>&amp;Восстановить</translation>
    </message>
    <message>
        <source>&amp;Discard</source>
        <translation>&amp;Удалить</translation>
    </message>
    <message>
        <source>an untitled drawing</source>
        <translation>безымянный рисунок</translation>
    </message>
    <message>
        <source>This drawing was not saved when the host stopped: %1, last changed %2.</source>
        <translation>Этот рисунок не был сохранён, когда программа остановилась: %1, последнее изменение %2.</translation>
    </message>
    <message>
        <source>A drawing was not saved when the host stopped, but its recovery record cannot be used: %1</source>
        <translation>Рисунок не был сохранён, когда программа остановилась, но его запись для восстановления нельзя использовать: %1</translation>
    </message>
    <message>
        <source>Warning: the file has changed on disk since; Recover brings back the drawing as it was in the host, and saving it replaces the file.</source>
        <translation>Внимание: файл с тех пор изменился на диске; «Восстановить» вернёт рисунок таким, каким он был в программе, а его сохранение заменит файл.</translation>
    </message>
</context>
<context>
    <name>ShapeClipboard</name>
    <message>
        <source>%1 shapes are too many to copy; at most %2 go to the clipboard at once.</source>
        <translation>Фигур слишком много для копирования (%1): в буфер обмена помещается не более %2 за раз.</translation>
    </message>
    <message>
        <source>The shapes take %1 MB, too much for the clipboard (at most %2 MB).</source>
        <translation>Фигуры занимают %1 МБ, это слишком много для буфера обмена (не более %2 МБ).</translation>
    </message>
    <message>
        <source>The clipboard&apos;s shapes were not pasted. %1</source>
        <translation>Фигуры из буфера обмена не вставлены. %1</translation>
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
    <message>
        <source>Open the newest recovery record of the drawing given (or of an untitled drawing) without asking: the drawing as it was when a host stopped without saving it.</source>
        <translation>Открыть без вопросов самую новую запись для восстановления указанного рисунка (или безымянного): рисунок таким, каким он был, когда программа остановилась, не сохранив его.</translation>
    </message>
    <message>
        <source>Keep no recovery record of unsaved changes, and offer none.</source>
        <translation>Не вести запись несохранённых изменений для восстановления и не предлагать восстановление.</translation>
    </message>
    <message>
        <source>Write the drawing&apos;s active page (or the page --page names) to this file as SVG, PNG or PDF by its suffix, as File &gt; Export does, and end: no window, no display or D-Bus needed.</source>
        <translation>Записать активную страницу рисунка (или страницу, названную в --page) в этот файл в формате SVG, PNG или PDF по его расширению, как это делает Файл &gt; Экспорт, и завершиться: без окна, дисплей и D-Bus не нужны.</translation>
    </message>
    <message>
        <source>file</source>
        <translation>файл</translation>
    </message>
    <message>
        <source>With --export: the page of this name, else the page at this place (1 is the first).</source>
        <translation>Вместе с --export: страница с этим именем, иначе страница с этим номером по порядку (1 — первая).</translation>
    </message>
    <message>
        <source>page</source>
        <translation>страница</translation>
    </message>
</context>
<context>
    <name>model</name>
    <message>
        <source>%1 is not a finite number</source>
        <translation>%1: не конечное число</translation>
    </message>
    <message>
        <source>%1 is %2, beyond the drawable range of %3 to %4</source>
        <translation>%1: %2 — вне допустимого диапазона от %3 до %4</translation>
    </message>
    <message>
        <source>cell %1: circular reference between cells</source>
        <translation>ячейка %1: циклическая ссылка между ячейками</translation>
    </message>
    <message>
        <source>cell %1: circular reference through %2 at position %3</source>
        <translation>ячейка %1: циклическая ссылка через %2 в позиции %3</translation>
    </message>
    <message>
        <source>cell %1: circular reference</source>
        <translation>ячейка %1: циклическая ссылка</translation>
    </message>
    <message>
        <source>cell %1: the result</source>
        <translation>ячейка %1: результат</translation>
    </message>
    <message>
        <source>cell %1 is guarded</source>
        <translation>ячейка %1 защищена</translation>
    </message>
    <message>
        <source>the value for cell %1</source>
        <translation>значение для ячейки %1</translation>
    </message>
    <message>
        <source>cell %1: %2</source>
        <translation>ячейка %1: %2</translation>
    </message>
    <message>
        <source>no cell named &apos;%1&apos;</source>
        <translation>нет ячейки с именем «%1»</translation>
    </message>
    <message>
        <source>no style named &apos;%1&apos;</source>
        <translation>нет стиля с именем «%1»</translation>
    </message>
    <message>
        <source>it is a line (oneD) without the line geometry</source>
        <translation>это линия (oneD) без геометрии линии</translation>
    </message>
    <message>
        <source>it has the line geometry but is not a line (oneD)</source>
        <translation>у неё геометрия линии, но это не линия (oneD)</translation>
    </message>
    <message>
        <source>cell %1: the value</source>
        <translation>ячейка %1: значение</translation>
    </message>
    <message>
        <source>no page with ID %1</source>
        <translation>нет страницы с ID %1</translation>
    </message>
    <message>
        <source>the drawing has used up its page IDs: no page can be added</source>
        <translation>в рисунке закончились ID страниц: добавить страницу нельзя</translation>
    </message>
    <message>
        <source>a page named &apos;%1&apos; exists already</source>
        <translation>страница с именем «%1» уже есть</translation>
    </message>
    <message>
        <source>a page name cannot be empty</source>
        <translation>имя страницы не может быть пустым</translation>
    </message>
    <message>
        <source>the last page cannot be removed</source>
        <translation>единственную страницу удалить нельзя</translation>
    </message>
    <message>
        <source>no shape with ID %1 on page &apos;%2&apos;</source>
        <translation>на странице «%2» нет фигуры с ID %1</translation>
    </message>
    <message>
        <source>no shape named &apos;%1&apos; on page &apos;%2&apos;</source>
        <translation>на странице «%2» нет фигуры с именем «%1»</translation>
    </message>
    <message>
        <source>page &apos;%1&apos; has used up its shape IDs: no shape can be added to it</source>
        <translation>на странице «%1» закончились ID фигур: добавить на неё фигуру нельзя</translation>
    </message>
    <message>
        <source>the drawing holds %1 shapes, the most this host is set to take; the limit can be raised in the host&apos;s settings</source>
        <translation>число фигур в рисунке достигло предела, заданного в программе (%1); предел можно увеличить в её настройках</translation>
    </message>
    <message>
        <source>a corner coordinate</source>
        <translation>координата угла</translation>
    </message>
    <message>
        <source>an end point coordinate</source>
        <translation>координата конечной точки</translation>
    </message>
    <message>
        <source>a shape name cannot be empty</source>
        <translation>имя фигуры не может быть пустым</translation>
    </message>
    <message>
        <source>a shape named &apos;%1&apos; exists already on page &apos;%2&apos;</source>
        <translation>на странице «%2» уже есть фигура с именем «%1»</translation>
    </message>
    <message>
        <source>the horizontal offset</source>
        <translation>смещение по горизонтали</translation>
    </message>
    <message>
        <source>the vertical offset</source>
        <translation>смещение по вертикали</translation>
    </message>
    <message>
        <source>the shape limit must be at least 1</source>
        <translation>предел числа фигур должен быть не меньше 1</translation>
    </message>
    <message>
        <source>the drawing is in the middle of another client&apos;s undo step (&apos;%1&apos;); try again when it has ended</source>
        <translation>рисунок занят шагом отмены другого клиента («%1»); повторите, когда шаг завершится</translation>
    </message>
    <message>
        <source>undo scopes nest at most %1 deep</source>
        <translation>шаги отмены вкладываются не глубже чем на %1 уровней</translation>
    </message>
    <message>
        <source>no undo scope is open</source>
        <translation>нет открытого шага отмены</translation>
    </message>
    <message>
        <source>the open undo scope (&apos;%1&apos;) is another client&apos;s</source>
        <translation>открытый шаг отмены («%1») принадлежит другому клиенту</translation>
    </message>
    <message>
        <source>%1: an undo scope is open</source>
        <translation>%1: сначала должен завершиться открытый шаг отмены</translation>
    </message>
    <message>
        <source>a document needs at least one page</source>
        <translation>в рисунке должна быть хотя бы одна страница</translation>
    </message>
    <message>
        <source>bad page ID</source>
        <translation>неверный ID страницы</translation>
    </message>
    <message>
        <source>replacing the drawing</source>
        <translation>замена рисунка</translation>
    </message>
    <message>
        <source>The file is damaged or not a Chertezh drawing: %1.</source>
        <translation>Файл повреждён или не является рисунком Chertezh: %1.</translation>
    </message>
    <message>
        <source>%1 has no &quot;%2&quot;</source>
        <translation>%1: нет «%2»</translation>
    </message>
    <message>
        <source>&quot;%1&quot; of %2 is not a whole number of at least %3</source>
        <translation>%2: «%1» — не целое число не меньше %3</translation>
    </message>
    <message>
        <source>&quot;%1&quot; of %2 is %3, above the largest allowed number %4</source>
        <translation>%2: «%1» равно %3, что больше наибольшего допустимого числа %4</translation>
    </message>
    <message>
        <source>&quot;%1&quot; of %2 is not text</source>
        <translation>%2: «%1» — не текст</translation>
    </message>
    <message>
        <source>&quot;%1&quot; of %2 is not true or false</source>
        <translation>%2: «%1» — не true и не false</translation>
    </message>
    <message>
        <source>%1 is not an object</source>
        <translation>%1: не объект</translation>
    </message>
    <message>
        <source>&quot;%1&quot; of %2 is not a list</source>
        <translation>%2: «%1» — не список</translation>
    </message>
    <message>
        <source>%1 has the unknown style &quot;%2&quot;</source>
        <translation>%1: неизвестный стиль «%2»</translation>
    </message>
    <message>
        <source>%1, a shape</source>
        <translation>%1, фигура</translation>
    </message>
    <message>
        <source>shape %1 of %2</source>
        <translation>%2, фигура %1</translation>
    </message>
    <message>
        <source>%1 has an empty name</source>
        <translation>%1: пустое имя</translation>
    </message>
    <message>
        <source>%1 has the unknown geometry &quot;%2&quot;</source>
        <translation>%1: неизвестная геометрия «%2»</translation>
    </message>
    <message>
        <source>the cells of %1</source>
        <translation>%1, ячейки</translation>
    </message>
    <message>
        <source>%1 has the unknown cell &quot;%2&quot;</source>
        <translation>%1: неизвестная ячейка «%2»</translation>
    </message>
    <message>
        <source>cell %1 of %2</source>
        <translation>%2, ячейка %1</translation>
    </message>
    <message>
        <source>%1 has no numeric value</source>
        <translation>%1: нет числового значения</translation>
    </message>
    <message>
        <source>%1: cell %2: the value %3 is beyond the drawable range of %4 to %5</source>
        <translation>%1, ячейка %2: значение %3 вне допустимого диапазона от %4 до %5</translation>
    </message>
    <message>
        <source>%1 is guarded without a formula</source>
        <translation>%1: защищена, но без формулы</translation>
    </message>
    <message>
        <source>%1 has a guard that does not match its formula</source>
        <translation>%1: защита не соответствует формуле</translation>
    </message>
    <message>
        <source>%1 has a bad formula (%2)</source>
        <translation>%1: ошибка в формуле (%2)</translation>
    </message>
    <message>
        <source>the cells of %1 is not an object</source>
        <translation>%1, ячейки: не объект</translation>
    </message>
    <message>
        <source>%1 is neither a number nor a formula text</source>
        <translation>%1: не число и не текст формулы</translation>
    </message>
    <message>
        <source>%1 at byte %2</source>
        <translation>%1 (байт %2)</translation>
    </message>
    <message>
        <source>it holds no drawing object</source>
        <translation>в нём нет объекта рисунка</translation>
    </message>
    <message>
        <source>the drawing</source>
        <translation>рисунок</translation>
    </message>
    <message>
        <source>it is not marked as a Chertezh drawing</source>
        <translation>он не помечен как рисунок Chertezh</translation>
    </message>
    <message>
        <source>The drawing was written by a newer Chertezh (file format %1); this program reads format %2 and older.</source>
        <translation>Рисунок записан более новой версией Chertezh (формат файла %1); эта программа читает формат %2 и более ранние.</translation>
    </message>
    <message>
        <source>it has no page</source>
        <translation>в нём нет ни одной страницы</translation>
    </message>
    <message>
        <source>a page</source>
        <translation>страница</translation>
    </message>
    <message>
        <source>page %1</source>
        <translation>страница %1</translation>
    </message>
    <message>
        <source>two pages have the ID %1</source>
        <translation>у двух страниц одинаковый ID %1</translation>
    </message>
    <message>
        <source>%1 is not below the next page ID %2</source>
        <translation>%1: ID не меньше следующего ID страницы %2</translation>
    </message>
    <message>
        <source>%1 has an empty or repeated name</source>
        <translation>%1: пустое или повторяющееся имя</translation>
    </message>
    <message>
        <source>a shape of %1</source>
        <translation>%1, фигура</translation>
    </message>
    <message>
        <source>shape %1 of %2 is not below the page&apos;s next ID %3</source>
        <translation>%2, фигура %1: ID не меньше следующего ID фигуры страницы %3</translation>
    </message>
    <message>
        <source>two shapes of %1 have the ID %2</source>
        <translation>%1: у двух фигур одинаковый ID %2</translation>
    </message>
    <message>
        <source>two shapes of %1 are named &quot;%2&quot;</source>
        <translation>%1: две фигуры с именем «%2»</translation>
    </message>
    <message>
        <source>the active page %1 is not among its pages</source>
        <translation>активной страницы %1 нет среди его страниц</translation>
    </message>
    <message>
        <source>Cannot write &quot;%1&quot;: %2</source>
        <translation>Не удаётся записать «%1»: %2</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 КБ</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 МБ</translation>
    </message>
    <message>
        <source>Cannot write &quot;%1&quot;: the drawing is too large for a file this computer can open again (%2; at most %3).</source>
        <translation>Не удаётся записать «%1»: рисунок слишком велик для файла, который этот компьютер сможет снова открыть (%2; не более %3).</translation>
    </message>
    <message>
        <source>Cannot write &quot;%1&quot;: not enough free space on the disk (the drawing needs %2, %3 are free).</source>
        <translation>Не удаётся записать «%1»: недостаточно места на диске (рисунку нужно %2, свободно %3).</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: %2</source>
        <translation>Не удаётся открыть «%1»: %2</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: it is not a file but %2.</source>
        <translation>Не удаётся открыть «%1»: это не файл, а %2.</translation>
    </message>
    <message>
        <source>a folder</source>
        <translation>папка</translation>
    </message>
    <message>
        <source>a device, pipe or socket</source>
        <translation>устройство, канал или сокет</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is too large to open on this computer (%2; at most %3).</source>
        <translation>Файл «%1» слишком велик, чтобы открыть его на этом компьютере (%2; не более %3).</translation>
    </message>
    <message>
        <source>Cannot read &quot;%1&quot;: %2</source>
        <translation>Не удаётся прочитать «%1»: %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot;: %2</source>
        <translation>«%1»: %2</translation>
    </message>
    <message>
        <source>the formula is longer than %1 characters</source>
        <translation>формула длиннее допустимого (символов: %1)</translation>
    </message>
    <message>
        <source>empty formula</source>
        <translation>пустая формула</translation>
    </message>
    <message>
        <source>%1 at position %2</source>
        <translation>%1 в позиции %2</translation>
    </message>
    <message>
        <source>expected &apos;%1&apos; but found &apos;%2&apos;</source>
        <translation>ожидался символ «%1», а найден «%2»</translation>
    </message>
    <message>
        <source>the formula is nested more than %1 levels deep</source>
        <translation>вложенность формулы больше допустимой (уровней: %1)</translation>
    </message>
    <message>
        <source>bad exponent</source>
        <translation>неверный показатель степени</translation>
    </message>
    <message>
        <source>number out of range</source>
        <translation>число вне допустимого диапазона</translation>
    </message>
    <message>
        <source>unknown cell &apos;%1&apos;</source>
        <translation>неизвестная ячейка «%1»</translation>
    </message>
    <message>
        <source>unknown function &apos;%1&apos;</source>
        <translation>неизвестная функция «%1»</translation>
    </message>
    <message>
        <source>%1 expects 2 arguments separated by &apos;%2&apos;</source>
        <translation type="vanished">функции %1 нужны 2 аргумента через «%2»</translation>
    </message>
    <message>
        <source>%1 expects %2 argument(s)</source>
        <translation>функции %1 нужно аргументов: %2</translation>
    </message>
    <message>
        <source>page &apos;%1&apos; has used up its shape IDs</source>
        <translation>на странице «%1» закончились ID фигур</translation>
    </message>
    <message>
        <source>unexpected end of formula</source>
        <translation>неожиданный конец формулы</translation>
    </message>
    <message>
        <source>unexpected &apos;%1&apos;</source>
        <translation>неожиданный символ «%1»</translation>
    </message>
    <message>
        <source>a coordinate of the new box</source>
        <translation>координата новой рамки</translation>
    </message>
    <message>
        <source>a box cannot have a negative width or height</source>
        <translation>ширина и высота рамки не могут быть отрицательными</translation>
    </message>
    <message>
        <source>a line is resized by its end points</source>
        <translation>размер линии меняется перемещением её концов</translation>
    </message>
    <message>
        <source>the drawing holds %1 shapes; %2 more would pass the most this host is set to take (%3)</source>
        <translation>в рисунке %1 фигур; ещё %2 превысят предел, заданный в программе (%3)</translation>
    </message>
    <message>
        <source>a shape made for another formula syntax</source>
        <translation>фигура создана для другого синтаксиса формул</translation>
    </message>
    <message>
        <source>The shapes cannot be read: %1.</source>
        <translation>Фигуры не удаётся прочитать: %1.</translation>
    </message>
    <message>
        <source>they take %1 bytes, more than the %2 accepted</source>
        <translation>они занимают %1 байт, больше допустимых %2</translation>
    </message>
    <message>
        <source>they are not marked as Chertezh shapes</source>
        <translation>они не помечены как фигуры Chertezh</translation>
    </message>
    <message>
        <source>they are in another version of the format</source>
        <translation>они записаны в другой версии формата</translation>
    </message>
    <message>
        <source>they hold no list of shapes</source>
        <translation>в них нет списка фигур</translation>
    </message>
    <message>
        <source>they are %1 shapes, more than the %2 accepted</source>
        <translation>их %1, больше допустимых %2</translation>
    </message>
    <message>
        <source>The shapes cannot be read: %1</source>
        <translation>Фигуры не удаётся прочитать: %1</translation>
    </message>
    <message>
        <source>a coordinate of the turn&apos;s centre</source>
        <translation>координата центра поворота</translation>
    </message>
    <message>
        <source>the angle of the turn</source>
        <translation>угол поворота</translation>
    </message>
    <message>
        <source>the text takes %1 bytes, more than the %2 a shape&apos;s text may take</source>
        <translation>текст занимает %1 байт, а текст фигуры может занимать не более %2</translation>
    </message>
    <message>
        <source>cell %1: the value %2 is not what the line&apos;s end points give (%3)</source>
        <translation>ячейка %1: значение %2 не совпадает с тем, что дают концы линии (%3)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is too large to open now: reading it takes about %2 of memory (%3 for the file), and %4 are available.</source>
        <translation>Файл «%1» сейчас слишком велик, чтобы его открыть: для чтения нужно около %2 памяти (файл занимает %3), а доступно %4.</translation>
    </message>
    <message>
        <source>The recovery record is damaged: %1.</source>
        <translation>Запись для восстановления повреждена: %1.</translation>
    </message>
    <message>
        <source>it is not a Chertezh recovery record</source>
        <translation>это не запись восстановления Chertezh</translation>
    </message>
    <message>
        <source>frame %1 has no valid header</source>
        <translation>у блока %1 неверный заголовок</translation>
    </message>
    <message>
        <source>frame %1 has no valid length</source>
        <translation>у блока %1 неверная длина</translation>
    </message>
    <message>
        <source>frame %1 has no valid check sum</source>
        <translation>у блока %1 неверная контрольная сумма</translation>
    </message>
    <message>
        <source>it is cut short in its first frame</source>
        <translation>она обрывается в первом блоке</translation>
    </message>
    <message>
        <source>frame %1 does not end where its length says</source>
        <translation>блок %1 не кончается там, где указывает его длина</translation>
    </message>
    <message>
        <source>frame %1 does not match its check sum</source>
        <translation>блок %1 не совпадает со своей контрольной суммой</translation>
    </message>
    <message>
        <source>it holds no frame</source>
        <translation>в ней нет ни одного блока</translation>
    </message>
    <message>
        <source>its meta data is not readable</source>
        <translation>её служебные данные не читаются</translation>
    </message>
    <message>
        <source>The recovery record was written by another version of Chertezh.</source>
        <translation>Запись для восстановления создана другой версией Chertezh.</translation>
    </message>
    <message>
        <source>it names no valid file</source>
        <translation>в ней указан недопустимый файл</translation>
    </message>
    <message>
        <source>it holds a bad page ID</source>
        <translation>в ней неверный ID страницы</translation>
    </message>
    <message>
        <source>it holds a bad shape ID</source>
        <translation>в ней неверный ID фигуры</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: it is not a file.</source>
        <translation>Не удаётся открыть «%1»: это не файл.</translation>
    </message>
    <message>
        <source>The recovery record &quot;%1&quot; is too large to open on this computer.</source>
        <translation>Запись для восстановления «%1» слишком велика, чтобы открыть её на этом компьютере.</translation>
    </message>
    <message>
        <source>it is too large</source>
        <translation>она слишком велика</translation>
    </message>
    <message>
        <source>it holds no drawing</source>
        <translation>в ней нет рисунка</translation>
    </message>
    <message>
        <source>frame %1 has no valid header line</source>
        <translation>у блока %1 неверная строка заголовка</translation>
    </message>
    <message>
        <source>it does not start with the whole drawing</source>
        <translation>она не начинается с целого рисунка</translation>
    </message>
    <message>
        <source>frame %1 has no page list</source>
        <translation>в блоке %1 нет списка страниц</translation>
    </message>
    <message>
        <source>frame %1 has a bad page entry</source>
        <translation>в блоке %1 неверная запись страницы</translation>
    </message>
    <message>
        <source>frame %1 lists page %2 twice</source>
        <translation>в блоке %1 страница %2 указана дважды</translation>
    </message>
    <message>
        <source>frame %1 has a bad list of removed shapes</source>
        <translation>в блоке %1 неверный список удалённых фигур</translation>
    </message>
    <message>
        <source>frame %1 has a bad shape line</source>
        <translation>в блоке %1 неверная строка фигуры</translation>
    </message>
    <message>
        <source>shape %1 of page %2 is not one object</source>
        <translation>фигура %1 страницы %2 — не один объект</translation>
    </message>
    <message>
        <source>shape %1 is on page %2, which is not in the drawing</source>
        <translation>фигура %1 находится на странице %2, которой нет в рисунке</translation>
    </message>
    <message>
        <source>The recovery record cannot be used: %1</source>
        <translation>Запись для восстановления нельзя использовать: %1</translation>
    </message>
    <message>
        <source>aligning takes at least two shapes</source>
        <translation>для выравнивания нужны хотя бы две фигуры</translation>
    </message>
    <message>
        <source>distributing takes at least three shapes</source>
        <translation>для распределения нужны хотя бы три фигуры</translation>
    </message>
    <message>
        <source>shape %1 of page %2 has no valid stacking rank</source>
        <translation>у фигуры %1 на странице %2 неверное место в порядке наложения</translation>
    </message>
    <message>
        <source>cell %1 holds text, not a number</source>
        <translation>ячейка %1 содержит текст, а не число</translation>
    </message>
    <message>
        <source>cell %1: %2 is not a colour (a whole number from 0 to %3, as RGB(r, g, b) gives)</source>
        <translation>ячейка %1: %2 — не цвет (целое число от 0 до %3, как даёт RGB(r, g, b))</translation>
    </message>
    <message>
        <source>cell %1: %2 is not one of the whole numbers %3 to %4</source>
        <translation>ячейка %1: %2 — не целое число от %3 до %4</translation>
    </message>
    <message>
        <source>cell %1: %2 is outside %3 to %4</source>
        <translation>ячейка %1: %2 вне диапазона от %3 до %4</translation>
    </message>
    <message>
        <source>cell %1 takes a text in quotes, such as &quot;DejaVu Serif&quot;</source>
        <translation>ячейка %1 принимает текст в кавычках, например &quot;DejaVu Serif&quot;</translation>
    </message>
    <message>
        <source>cell %1 takes a number, not a text</source>
        <translation>ячейка %1 принимает число, а не текст</translation>
    </message>
    <message>
        <source>cell %1: the text is longer than %2 characters</source>
        <translation>ячейка %1: текст длиннее %2 символов</translation>
    </message>
    <message>
        <source>cell %1 is not a style cell</source>
        <translation>ячейка %1 не относится к стилю</translation>
    </message>
    <message>
        <source>a default style holds style cells only</source>
        <translation>стиль по умолчанию содержит только ячейки стиля</translation>
    </message>
    <message>
        <source>the default style names cell %1 twice</source>
        <translation>в стиле по умолчанию ячейка %1 указана дважды</translation>
    </message>
    <message>
        <source>the default style</source>
        <translation>стиль по умолчанию</translation>
    </message>
    <message>
        <source>%1 has &quot;%2&quot;, which is not a style cell</source>
        <translation>%1 содержит «%2», а это не ячейка стиля</translation>
    </message>
    <message>
        <source>%1: cell %2 has a value out of range</source>
        <translation>%1: у ячейки %2 значение вне допустимого диапазона</translation>
    </message>
    <message>
        <source>%1: cell %2 has a formula longer than %3 characters</source>
        <translation>%1: формула ячейки %2 длиннее %3 символов</translation>
    </message>
    <message>
        <source>%1: cell %2 is neither a number nor a formula text</source>
        <translation>%1: ячейка %2 — не число и не текст формулы</translation>
    </message>
    <message>
        <source>a default style in a file of format %1</source>
        <translation>стиль по умолчанию в файле формата %1</translation>
    </message>
    <message>
        <source>the text has no closing &apos;&quot;&apos;</source>
        <translation>у текста нет закрывающей &apos;&quot;&apos;</translation>
    </message>
    <message>
        <source>%1 expects %2 arguments separated by &apos;%3&apos;</source>
        <translation>функции %1 нужны %2 аргумента через «%3»</translation>
    </message>
    <message>
        <source>RGB takes numbers from 0 to 255, not %1</source>
        <translation>RGB принимает числа от 0 до 255, а не %1</translation>
    </message>
    <message>
        <source>The file is not an SVG drawing: %1.</source>
        <translation>Файл не является рисунком SVG: %1.</translation>
    </message>
    <message>
        <source>The SVG drawing is beyond what the host reads: %1.</source>
        <translation>Рисунок SVG превышает то, что может прочитать программа: %1.</translation>
    </message>
    <message>
        <source>a number beyond %1</source>
        <translation>число за пределом %1</translation>
    </message>
    <message>
        <source>more than %1 path segments</source>
        <translation>больше %1 сегментов контуров</translation>
    </message>
    <message>
        <source>its document type declares entities that are not plain text</source>
        <translation>его DOCTYPE объявляет сущности, которые не являются простым текстом</translation>
    </message>
    <message>
        <source>its entities could expand to more than %1 characters</source>
        <translation>его сущности могут развернуться больше чем в %1 символов</translation>
    </message>
    <message>
        <source>elements nested deeper than %1 levels</source>
        <translation>элементы вложены глубже %1 уровней</translation>
    </message>
    <message>
        <source>more than %1 elements</source>
        <translation>больше %1 элементов</translation>
    </message>
    <message>
        <source>its root element is not &lt;svg&gt;</source>
        <translation>его корневой элемент не &lt;svg&gt;</translation>
    </message>
    <message>
        <source>it has no &lt;svg&gt; element</source>
        <translation>в нём нет элемента &lt;svg&gt;</translation>
    </message>
    <message>
        <source>copies by &lt;use&gt; repeat too much of it</source>
        <translation>копии через &lt;use&gt; повторяют слишком много</translation>
    </message>
    <message>
        <source>a text longer than %1 characters</source>
        <translation>текст длиннее %1 символов</translation>
    </message>
    <message>
        <source>texts longer than %1 characters in all</source>
        <translation>тексты длиннее %1 символов в сумме</translation>
    </message>
    <message numerus="yes">
        <source>%n gradient(s)</source>
        <translation>
            <numerusform>%n градиент</numerusform>
            <numerusform>%n градиента</numerusform>
            <numerusform>%n градиентов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n pattern(s)</source>
        <translation>
            <numerusform>%n узор</numerusform>
            <numerusform>%n узора</numerusform>
            <numerusform>%n узоров</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n image(s)</source>
        <translation>
            <numerusform>%n изображение</numerusform>
            <numerusform>%n изображения</numerusform>
            <numerusform>%n изображений</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n filter(s)</source>
        <translation>
            <numerusform>%n фильтр</numerusform>
            <numerusform>%n фильтра</numerusform>
            <numerusform>%n фильтров</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n clipping path(s)</source>
        <translation>
            <numerusform>%n обтравочный контур</numerusform>
            <numerusform>%n обтравочных контура</numerusform>
            <numerusform>%n обтравочных контуров</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n mask(s)</source>
        <translation>
            <numerusform>%n маска</numerusform>
            <numerusform>%n маски</numerusform>
            <numerusform>%n масок</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n marker(s)</source>
        <translation>
            <numerusform>%n маркер</numerusform>
            <numerusform>%n маркера</numerusform>
            <numerusform>%n маркеров</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n foreign object(s)</source>
        <translation>
            <numerusform>%n внешний объект</numerusform>
            <numerusform>%n внешних объекта</numerusform>
            <numerusform>%n внешних объектов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n script(s)</source>
        <translation>
            <numerusform>%n сценарий</numerusform>
            <numerusform>%n сценария</numerusform>
            <numerusform>%n сценариев</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n style sheet(s)</source>
        <translation>
            <numerusform>%n таблица стилей</numerusform>
            <numerusform>%n таблицы стилей</numerusform>
            <numerusform>%n таблиц стилей</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n broken reference(s)</source>
        <translation>
            <numerusform>%n битая ссылка</numerusform>
            <numerusform>%n битые ссылки</numerusform>
            <numerusform>%n битых ссылок</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n unknown element(s)</source>
        <translation>
            <numerusform>%n неизвестный элемент</numerusform>
            <numerusform>%n неизвестных элемента</numerusform>
            <numerusform>%n неизвестных элементов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n element(s) not imported: %1</source>
        <translation>
            <numerusform>%n элемент не импортирован: %1</numerusform>
            <numerusform>%n элемента не импортированы: %1</numerusform>
            <numerusform>%n элементов не импортированы: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>larger than %1 bytes</source>
        <translation>больше %1 байт</translation>
    </message>
    <message>
        <source>its width or height is zero</source>
        <translation>его ширина или высота равна нулю</translation>
    </message>
    <message>
        <source>page &apos;%1&apos; has too few shape IDs left for %2 new shapes</source>
        <translation>на странице «%1» осталось слишком мало номеров фигур для %2 новых фигур</translation>
    </message>
    <message>
        <source>shape %1 is not a group</source>
        <translation>фигура %1 не является группой</translation>
    </message>
    <message>
        <source>a group needs at least one shape</source>
        <translation>в группе должна быть хотя бы одна фигура</translation>
    </message>
    <message>
        <source>shape %1 is listed twice</source>
        <translation>фигура %1 указана дважды</translation>
    </message>
    <message>
        <source>shapes of different groups cannot be grouped</source>
        <translation>фигуры из разных групп нельзя сгруппировать</translation>
    </message>
    <message>
        <source>groups nest at most %1 deep</source>
        <translation>группы вкладываются не глубже %1 уровней</translation>
    </message>
    <message>
        <source>shape %1 is in a group: it moves in the stacking order with its group</source>
        <translation>фигура %1 входит в группу: в порядке наложения она перемещается вместе с группой</translation>
    </message>
    <message>
        <source>shape %1 is in group %2, but does not follow that group&apos;s shapes</source>
        <translation>фигура %1 входит в группу %2, но не следует за фигурами этой группы</translation>
    </message>
    <message>
        <source>two shapes have the ID %1</source>
        <translation>у двух фигур номер %1</translation>
    </message>
    <message>
        <source>it has an outline but is not a path</source>
        <translation>у неё есть контур, но она не контурная фигура</translation>
    </message>
    <message>
        <source>bad path data: %1</source>
        <translation>неверные данные контура: %1</translation>
    </message>
    <message>
        <source>it holds no segment</source>
        <translation>в нём нет ни одного сегмента</translation>
    </message>
    <message>
        <source>a point is out of range</source>
        <translation>точка вне допустимого диапазона</translation>
    </message>
    <message>
        <source>only a path shape has an outline to change</source>
        <translation>изменить контур можно только у контурной фигуры</translation>
    </message>
    <message>
        <source>%1 is a path without an outline</source>
        <translation>%1 — контурная фигура без контура</translation>
    </message>
    <message>
        <source>%1 has an outline but is not a path</source>
        <translation>у %1 есть контур, но это не контурная фигура</translation>
    </message>
    <message>
        <source>the outline of %1 is not text</source>
        <translation>контур %1 не является текстом</translation>
    </message>
    <message>
        <source>it does not start with a move</source>
        <translation>он не начинается с перемещения (M)</translation>
    </message>
    <message>
        <source>a command letter is expected at character %1</source>
        <translation>в позиции %1 ожидается буква команды</translation>
    </message>
    <message>
        <source>more than %1 segments</source>
        <translation>больше %1 сегментов</translation>
    </message>
    <message>
        <source>the number at character %1 is too long</source>
        <translation>число в позиции %1 слишком длинное</translation>
    </message>
    <message>
        <source>a number is expected at character %1</source>
        <translation>в позиции %1 ожидается число</translation>
    </message>
    <message>
        <source>the data ends where a number is expected</source>
        <translation>данные обрываются там, где ожидается число</translation>
    </message>
    <message>
        <source>the number at character %1 is out of range</source>
        <translation>число в позиции %1 вне допустимого диапазона</translation>
    </message>
    <message>
        <source>an arc flag (0 or 1) is expected at character %1</source>
        <translation>в позиции %1 ожидается флаг дуги (0 или 1)</translation>
    </message>
    <message>
        <source>a point before character %1 is out of range</source>
        <translation>точка перед позицией %1 вне допустимого диапазона</translation>
    </message>
    <message>
        <source>the text is longer than %1 characters</source>
        <translation>текст длиннее %1 символов</translation>
    </message>
    <message>
        <source>a point lies far outside its box</source>
        <translation>точка лежит далеко за пределами своей рамки</translation>
    </message>
    <message>
        <source>Import SVG</source>
        <translation>Импорт SVG</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not an absolute file path</source>
        <translation>«%1» — не абсолютный путь к файлу</translation>
    </message>
    <message>
        <source>&apos;%1&apos; does not exist</source>
        <translation>«%1» не существует</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a regular file</source>
        <translation>«%1» — не обычный файл</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is larger than %2 bytes</source>
        <translation>«%1» больше %2 байт</translation>
    </message>
    <message>
        <source>&apos;%1&apos; cannot be read: %2</source>
        <translation>«%1» не удаётся прочитать: %2</translation>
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
    <message>
        <source>Bring to front</source>
        <translation>На передний план</translation>
    </message>
    <message>
        <source>Bring forward</source>
        <translation>Переместить вперёд</translation>
    </message>
    <message>
        <source>Send backward</source>
        <translation>Переместить назад</translation>
    </message>
    <message>
        <source>Align Left</source>
        <translation>выравнивание по левому краю</translation>
    </message>
    <message>
        <source>Align Centres</source>
        <translation>выравнивание по центру</translation>
    </message>
    <message>
        <source>Align Right</source>
        <translation>выравнивание по правому краю</translation>
    </message>
    <message>
        <source>Align Top</source>
        <translation>выравнивание по верхнему краю</translation>
    </message>
    <message>
        <source>Align Middles</source>
        <translation>выравнивание по середине</translation>
    </message>
    <message>
        <source>Align Bottom</source>
        <translation>выравнивание по нижнему краю</translation>
    </message>
    <message>
        <source>Distribute Horizontally</source>
        <translation>распределение по горизонтали</translation>
    </message>
    <message>
        <source>Distribute Vertically</source>
        <translation>распределение по вертикали</translation>
    </message>
    <message>
        <source>Set as default style</source>
        <translation>Сделать стилем по умолчанию</translation>
    </message>
    <message>
        <source>Send to back</source>
        <translation>На задний план</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Сгруппировать</translation>
    </message>
    <message>
        <source>Ungroup</source>
        <translation>Разгруппировать</translation>
    </message>
    <message>
        <source>Draw path</source>
        <translation>Нарисовать контур</translation>
    </message>
</context>
<context>
    <name>model::RecoveryRecorder</name>
    <message>
        <source>The recovery record &quot;%1&quot; cannot be written: %2</source>
        <translation>Не удаётся записать запись для восстановления «%1»: %2</translation>
    </message>
    <message>
        <source>The recovery record cannot be written: the folder &quot;%1&quot; cannot be used.</source>
        <translation>Не удаётся записать запись для восстановления: папку «%1» нельзя использовать.</translation>
    </message>
</context>
</TS>
