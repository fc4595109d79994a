SELECT printf('C%04d', c.id) AS account, c.name, c.country,
       o.id AS order_id, o.ordered, o.item, o.amount
FROM customers c JOIN orders o ON o.customer_id = c.id
ORDER BY c.id, o.ordered, o.id
